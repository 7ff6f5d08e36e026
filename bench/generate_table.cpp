// generate_table: writes a weapon table to standard output.
//
//   generate_table [LINES [SEED [hostile]]]   (default 1000000 lines, seed 1)
//
// Names are one to three words joined by underscores; the eleven values lie
// from -300 to 3000, separated by single spaces. A million lines come to
// about 62 MB.
//
// With "hostile", about a third of the lines are malformed in the ways a
// careless or hostile table is: blank and short lines, text glued to
// numbers, numbers of 8 to 30 digits, signs without digits, zero bytes,
// names over 50 bytes; and a few lines are longer than an input block.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr const char* WORDS[] = {"Iron",  "Steel",  "Long", "Short", "Great",  "Bastard", "Elven",  "Dwarven",
                                 "sword", "axe",    "bow",  "spear", "dagger", "mace",    "flail",  "halberd",
                                 "of",    "the",    "Dawn", "Doom",  "North",  "Kings",   "Ash",    "Storm",
                                 "War",   "hammer", "pike", "staff", "blade",  "glaive",  "scythe", "lance"};
constexpr int WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
constexpr int VALUE_COUNT = 11;
constexpr int LOWEST_VALUE = -300;
constexpr int HIGHEST_VALUE = 3000;
// One line in three is malformed; one in this many is longer than a block.
constexpr int MALFORMED_ONE_IN = 3;
constexpr int LONG_LINE_ONE_IN = 50000;
constexpr std::size_t LONG_LINE_BYTES = std::size_t{200} * 1024;
constexpr int MALFORMED_KINDS = 8;

struct Generator {
    std::mt19937 random;
    std::uniform_int_distribution<int> word{0, WORD_COUNT - 1};
    std::uniform_int_distribution<int> word_count{1, 3};
    std::uniform_int_distribution<int> value{LOWEST_VALUE, HIGHEST_VALUE};

    std::string name()
    {
        std::string text;
        int words = word_count(random);
        for (int i = 0; i < words; ++i) {
            text.append(i > 0 ? "_" : "").append(WORDS[word(random)]);
        }
        return text;
    }

    std::string values(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text.append(" ").append(std::to_string(value(random)));
        }
        return text;
    }

    std::string long_number()
    {
        std::string digits(8 + random() % 23, '0');
        for (char& digit : digits) {
            digit = static_cast<char>('0' + random() % 10);
        }
        return digits;
    }

    std::string malformed_line()
    {
        // Built by appending: GCC 12 warns wrongly on some concatenations.
        std::string text = name();
        switch (random() % MALFORMED_KINDS) {
        case 0:
            return "";
        case 1:
            return text.append(values(static_cast<int>(random() % VALUE_COUNT)));
        case 2:
            return text.append(values(4)).append(" 2.5").append(values(6));
        case 3:
            return text.append(values(3)).append(" ").append(long_number()).append(values(7));
        case 4:
            return text.append(values(5)).append(" -").append(values(5));
        case 5:
            return text.append(values(2)).append(1, '\0').append(values(9));
        case 6:
            return text.append("_").append(40, 'x').append(values(VALUE_COUNT));
        default:
            return text.append(values(VALUE_COUNT - 1)).append(" 12kg");
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    bool hostile = argc > 3 && std::strcmp(argv[3], "hostile") == 0;
    Generator generator{std::mt19937(static_cast<std::mt19937::result_type>(seed))};

    for (long line = 0; line < lines; ++line) {
        std::string text;
        if (hostile && line % LONG_LINE_ONE_IN == LONG_LINE_ONE_IN - 1) {
            text = generator.name().append(generator.values(VALUE_COUNT)).append(" ").append(LONG_LINE_BYTES, '#');
        } else if (hostile && generator.random() % MALFORMED_ONE_IN == 0) {
            text = generator.malformed_line();
        } else {
            text = generator.name().append(generator.values(VALUE_COUNT));
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::putchar('\n');
    }
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
