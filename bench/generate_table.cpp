// generate_table: writes a realistic weapon table to standard output.
//
//   generate_table [LINES [SEED]]     (default 1000000 lines, seed 1)
//
// Names are one to three words joined by underscores; the eleven values lie
// from -300 to 3000, separated by single spaces. A
// million lines come to about 62 MB.
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr const char* WORDS[] = {"Iron",  "Steel",  "Long", "Short", "Great",  "Bastard", "Elven",  "Dwarven",
                                 "sword", "axe",    "bow",  "spear", "dagger", "mace",    "flail",  "halberd",
                                 "of",    "the",    "Dawn", "Doom",  "North",  "Kings",   "Ash",    "Storm",
                                 "War",   "hammer", "pike", "staff", "blade",  "glaive",  "scythe", "lance"};
constexpr int WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
constexpr int VALUE_COUNT = 11;
constexpr int LOWEST_VALUE = -300;
constexpr int HIGHEST_VALUE = 3000;

} // namespace

int main(int argc, char** argv)
{
    long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    std::uniform_int_distribution<int> word(0, WORD_COUNT - 1);
    std::uniform_int_distribution<int> word_count(1, 3);
    std::uniform_int_distribution<int> value(LOWEST_VALUE, HIGHEST_VALUE);

    for (long line = 0; line < lines; ++line) {
        char name[64];
        int length = 0;
        int words = word_count(random);
        for (int i = 0; i < words; ++i) {
            length += std::snprintf(name + length, sizeof name - static_cast<std::size_t>(length), "%s%s",
                                    i > 0 ? "_" : "", WORDS[word(random)]);
        }
        std::fputs(name, stdout);
        for (int i = 0; i < VALUE_COUNT; ++i) {
            std::printf(" %d", value(random));
        }
        std::putchar('\n');
    }
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
