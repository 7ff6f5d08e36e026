/*
 * Turns a program's arguments into an open input file or an exit status, and lets lost output
 * change that status. open_named_file runs the scan, which records what it finds in the option
 * entries, and then prints the usage, version or error text, or opens the file. The output
 * functions share one saved errno: output_failed stores the first failure it sees, and end_output
 * closes standard output and derives the final status from it.
 */
#include "companion.h"

#include "escaped_text.h"
#include "input_file.h"
#include "project_version.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The errno of the first failed write to standard output.
int output_error = 0;

} // namespace

// `index` is the caller's loop counter, so moving it on here keeps the value from being read again
// as an option or a file. The next word is taken whatever it looks like, even "--". A repeated
// option keeps its later value.
CommandLine take_option(ProgramOption& option, const char* word, int argc, char** argv, int* index, const char** wrong)
{
    option.given = true;
    // The split is at the first "=", so `--name=a=b` gives `a=b` and `--name=` gives an empty
    // value.
    const char* equals = std::strchr(word, '=');
    if (equals != nullptr) {
        option.value = equals + 1;
    } else if (option.takes == OPTION_WITH_VALUE) {
        if (*index + 1 == argc) {
            *wrong = word;
            return COMMAND_LINE_NO_VALUE;
        }
        option.value = argv[++*index];
    }
    return COMMAND_LINE_RUN;
}

int usage_error(const char* program, const char* usage, const char* why)
{
    std::fprintf(stderr, "%s: %s\n", program, why);
    std::fputs(usage, stderr);
    return EXIT_TROUBLE;
}

// Windows programs take /? for their help; elsewhere it is a file name.
bool is_windows_help([[maybe_unused]] const char* word)
{
#ifdef _WIN32
    return std::strcmp(word, "/?") == 0;
#else
    return false;
#endif
}

// The option that `word` gives: its name alone, or, for one that takes a
// value, its name, "=" and the value.
ProgramOption* matching_option(const char* word, ProgramOption* options, std::size_t option_count)
{
    // The name must end where the word ends or at "=": for an option `--out`, the word `--output`
    // does not match, and `--out=x` matches only if the option can take a value.
    for (std::size_t i = 0; i < option_count; ++i) {
        ProgramOption& option = options[i];
        std::size_t length = std::strlen(option.name);
        if (std::strncmp(word, option.name, length) == 0 &&
            (word[length] == '\0' || (word[length] == '=' && option.takes != OPTION_ALONE))) {
            return &option;
        }
    }
    return nullptr;
}

CommandLine read_command_line(int argc, char** argv, const char** file, const char** wrong, ProgramOption* options,
                              std::size_t option_count)
{
    bool options_ended = false;
    bool file_named = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!options_ended && std::strcmp(word, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (!options_ended &&
            (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 || is_windows_help(word))) {
            return COMMAND_LINE_HELP;
        }
        if (!options_ended && std::strcmp(word, "--version") == 0) {
            return COMMAND_LINE_VERSION;
        }
        // After "--" nothing is looked up, so even a word spelled like an option becomes a file
        // name.
        ProgramOption* option = options_ended ? nullptr : matching_option(word, options, option_count);
        if (option != nullptr) {
            if (take_option(*option, word, argc, argv, &i, wrong) != COMMAND_LINE_RUN) {
                return COMMAND_LINE_NO_VALUE;
            }
        } else if ((!options_ended && word[0] == '-' && word[1] != '\0') || file_named) {
            *wrong = word; // an unknown option, or a second file
            return COMMAND_LINE_USAGE_ERROR;
        } else {
            *file = word;
            file_named = true;
        }
    }
    return COMMAND_LINE_RUN;
}

std::FILE* open_named_file(int argc, char** argv, const Companion& companion, const char** path, int* exit_status)
{
#ifdef SIGXFSZ
    // With the signal ignored, a write past the file size limit fails with an error that
    // end_output can report, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    *path = companion.default_file;
    const char* wrong = "";
    // A program with a single option gets a local entry for it, and whether it was given is copied
    // back through `option_given`, which must then be non-null. A table of options is filled in
    // directly.
    ProgramOption only_option{companion.option};
    bool just_one = companion.option != nullptr;
    CommandLine command = just_one
                              ? read_command_line(argc, argv, path, &wrong, &only_option, 1)
                              : read_command_line(argc, argv, path, &wrong, companion.options, companion.option_count);
    if (just_one) {
        *companion.option_given = only_option.given;
    }
    // Tested only after a complete scan, so -h and --version still work in a program with no
    // default file.
    if (command == COMMAND_LINE_RUN && *path == nullptr) {
        std::fprintf(stderr, "%s: no file named\n", companion.name);
        std::fputs(companion.usage, stderr);
        *exit_status = EXIT_TROUBLE;
        return nullptr;
    }
    switch (command) {
    case COMMAND_LINE_HELP:
        std::fputs(companion.usage, stdout);
        *exit_status = end_output(companion.name, EXIT_CLEAN);
        return nullptr;
    case COMMAND_LINE_VERSION:
        std::printf("%s %s\n", companion.name, PROJECT_VERSION_TEXT);
        *exit_status = end_output(companion.name, EXIT_CLEAN);
        return nullptr;
    case COMMAND_LINE_USAGE_ERROR:
        std::fprintf(stderr, "%s: %s %s\n", companion.name,
                     wrong[0] == '-' ? "unknown option" : "a second file:", escaped_text(wrong).c_str());
        std::fputs(companion.usage, stderr);
        *exit_status = EXIT_TROUBLE;
        return nullptr;
    case COMMAND_LINE_NO_VALUE:
        std::fprintf(stderr, "%s: %s takes a value\n", companion.name, escaped_text(wrong).c_str());
        std::fputs(companion.usage, stderr);
        *exit_status = EXIT_TROUBLE;
        return nullptr;
    case COMMAND_LINE_RUN:
        break;
    }
    // "-" is standard input, as for other tools; "./-" names a file so called.
    OpenRefusal refusal = OPEN_NOT_REFUSED;
    std::FILE* file = std::strcmp(*path, "-") == 0 ? open_standard_input() : open_input(*path, refusal);
    if (file == nullptr) {
        const char* reason = refusal != OPEN_NOT_REFUSED ? open_refusal_text(refusal) : std::strerror(errno);
        std::fprintf(stderr, "%s: cannot open %s: %s\n", companion.name, escaped_text(*path).c_str(), reason);
        *exit_status = EXIT_TROUBLE;
    }
    return file;
}

bool output_failed()
{
    // The stream's error flag stays set while later calls may change errno, so the first value is
    // kept. An errno of 0 is stored as EIO, since 0 here means no failure.
    if (output_error == 0 && std::ferror(stdout) != 0) {
        output_error = errno != 0 ? errno : EIO;
    }
    return output_error != 0;
}

int end_output(const char* program, int status)
{
    std::fflush(stdout);
    // Called for what it stores: the cause of a failed write or flush is saved before errno is
    // cleared for fclose.
    output_failed();
    // Closed, not only flushed: some file systems (NFS) tell a failed
    // write only when the file is closed. Nothing is written to standard
    // output after this.
    errno = 0;
    if (std::fclose(stdout) != 0 && output_error == 0) {
        output_error = errno != 0 ? errno : EIO;
    }
    // EPIPE means that the reader closed its end early, as `head` does, so the program's own
    // status stands.
    if (output_error == 0 || output_error == EPIPE) {
        return status;
    }
    std::fprintf(stderr, "%s: error writing standard output: %s\n", program, std::strerror(output_error));
    return EXIT_TROUBLE;
}
