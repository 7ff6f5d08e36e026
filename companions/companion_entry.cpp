// The companions' entry point, around each program's companion_main: the
// command line in, and what the program writes out to the console.
#include "companion.h"

#include "console_text.h"

#ifdef _WIN32
#include "wide_path.h"

#include <string>
#include <vector>
#endif

namespace {

int run_companion(int argc, char** argv)
{
    route_to_console();
    int status = companion_main(argc, argv);
    bool shown = false;
    if (!end_console_route(&shown)) {
        status = EXIT_TROUBLE;
    }
    // A report or a message in a window that would close with the program.
    if (shown) {
        hold_own_console_window();
    }
    return status;
}

} // namespace

#ifdef _WIN32
// The command line arrives as UTF-16 (-municode), and the program takes
// it as UTF-8, an unpaired surrogate as WTF-8: open_input turns such a
// name back into the very same UTF-16.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        words.push_back(utf8_from_wide(argv[i]));
    }
    std::vector<char*> word_starts;
    word_starts.reserve(words.size() + 1);
    for (std::string& word : words) {
        word_starts.push_back(word.data());
    }
    word_starts.push_back(nullptr);
    return run_companion(argc, word_starts.data());
}
#else
int main(int argc, char** argv)
{
    return run_companion(argc, argv);
}
#endif
