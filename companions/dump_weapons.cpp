// dump_weapons: prints a weapon.dat as the lines of a w.txt that convert
// back to the same names and values.
#include "companion.h"
#include "console_text.h"
#include "display_width.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "output_block.h"
#include "weapon_record.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* PROGRAM = "dump_weapons";
constexpr const char* USAGE = "usage: dump_weapons [-h | --help | --version] [--] [FILE]\n"
                              "Prints each record of FILE (default weapon.dat) as a line of w.txt.\n"
                              "Exit status: 0 when every record converts back unchanged, 1 when one\n"
                              "cannot, 2 when FILE cannot be read, the dump cannot be written or the\n"
                              "command line is wrong.\n";

// Columns of the printed table, wide enough for the usual names and for
// the widest value, -32768, with a space before it.
constexpr int NAME_COLUMNS = 20;
constexpr int VALUE_COLUMNS = 7;
// What an escape takes: \xNN, and \u{XXXX} (one more past U+FFFF).
constexpr int ESCAPED_BYTE_COLUMNS = 4;
constexpr int CODE_POINT_ESCAPE_COLUMNS = 8;

// Copies up to `count` bytes from the source; returns how many it had.
std::size_t take_bytes(ByteSource& source, unsigned char* out, std::size_t count)
{
    std::size_t taken = 0;
    while (taken < count && !byte_source_at_end(source)) {
        auto available = static_cast<std::size_t>(source.end - source.next);
        std::size_t step = available < count - taken ? available : count - taken;
        std::memcpy(out + taken, source.next, step);
        source.next += step;
        taken += step;
    }
    return taken;
}

// The block is written out when a longest line might no longer fit.
// The longest line: every byte of the name escaped, its padding, the
// values and the line feed, rounded up.
constexpr std::size_t LONGEST_LINE = 512;
static_assert(NAME_FIELD_SIZE * ESCAPED_BYTE_COLUMNS + NAME_COLUMNS + VALUE_COUNT * VALUE_COLUMNS + 1 <= LONGEST_LINE,
              "a line fits in what is kept free for it");

struct DumpReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long record;
    bool problems_found;
    bool to_terminal; // the dump goes to a terminal (see print_name)
    OutputBlock* output;
};

// On standard error, after the lines before the record, as they were.
void report_record_problem(DumpReport& report, const char* why)
{
    write_output_block(*report.output);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: record %lu: %s\n", report.shown_path, report.record, why);
    report.problems_found = true;
}

// "00" to "99" as the two bytes of a 16-bit word, first digit low.
struct DigitPairs {
    std::uint16_t pairs[100];
};

constexpr DigitPairs digit_pairs()
{
    DigitPairs table{};
    for (unsigned pair = 0; pair < 100; ++pair) {
        table.pairs[pair] = static_cast<std::uint16_t>(('0' + pair / 10) | ('0' + pair % 10) << 8U);
    }
    return table;
}

constexpr DigitPairs DIGIT_PAIRS = digit_pairs();

// `value` right-aligned in VALUE_COLUMNS, as printf's %7d writes it. The
// field is put together in one word, with no branch on the number's
// length, which varies from value to value: its five digits, leading
// zeros too, then spaces over those before the number and its sign. The
// byte after the field is written too, and belongs to what follows.
// Returns the end of the field.
char* append_value(char* field, std::int16_t value)
{
    constexpr int FIELD_BYTES = 8; // VALUE_COLUMNS and the byte after it
    static_assert(VALUE_COLUMNS == 7 && FIELD_BYTES == VALUE_COLUMNS + 1, "the word holds the field");
    constexpr std::uint64_t SPACES = 0x2020202020202020U;
    constexpr unsigned BYTE = 8;
    auto magnitude = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
    // Five digits, 32768 at most: one, then two pairs, in bytes 2 to 6.
    std::uint32_t low_four = magnitude % 10000;
    std::uint64_t word = SPACES & 0xFF000000000000FFU;
    word |= static_cast<std::uint64_t>('0' + magnitude / 10000) << (BYTE * 2);
    word |= static_cast<std::uint64_t>(DIGIT_PAIRS.pairs[low_four / 100]) << (BYTE * 3);
    word |= static_cast<std::uint64_t>(DIGIT_PAIRS.pairs[low_four % 100]) << (BYTE * 5);
    unsigned length = 1U + static_cast<unsigned>(magnitude >= 10) + static_cast<unsigned>(magnitude >= 100) +
                      static_cast<unsigned>(magnitude >= 1000) + static_cast<unsigned>(magnitude >= 10000);
    // The bytes before the number become spaces again, and the last of
    // them the sign.
    std::uint64_t before = (std::uint64_t{1} << (BYTE * (VALUE_COLUMNS - length))) - 1;
    word = (word & ~before) | (SPACES & before);
    if (value < 0) {
        word ^= static_cast<std::uint64_t>('-' ^ ' ') << (BYTE * (VALUE_COLUMNS - length - 1));
    }
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(field, &word, FIELD_BYTES);
    } else {
        for (unsigned place = 0; place < FIELD_BYTES; ++place) {
            field[place] = static_cast<char>(word >> (BYTE * place));
        }
    }
    return field + VALUE_COLUMNS;
}

// A name of printable ASCII but the underscore, as most are: shown as it
// is, a space as an underscore, one column a byte.
bool is_plain_name(const unsigned char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] < ' ' || name[i] > '~' || name[i] == '_') {
            return false;
        }
    }
    return true;
}

// The columns that `character`, at `bytes`, takes once shown: an escape
// its length, a character passed whole as many as the terminal gives it.
int shown_columns(const unsigned char* bytes, const ShownCharacter& character)
{
    switch (character.shown) {
    case SHOWN_WHOLE:
        return character.length == 1 && bytes[0] >= 0x80 ? 1 : display_width(character.code_point);
    case SHOWN_AS_BYTES:
        return static_cast<int>(ESCAPED_BYTE_COLUMNS * character.length);
    case SHOWN_AS_CODE_POINT:
        return character.code_point > 0xFFFF ? CODE_POINT_ESCAPE_COLUMNS + 1 : CODE_POINT_ESCAPE_COLUMNS;
    }
    return 1;
}

// Prints the name as w.txt writes it, spaces as underscores, and shows as
// \xNN every byte that would not come back the same. On a terminal the
// name is shown by the one rule of escaped_text.h; to a file or a pipe
// bytes of 0x80 and above pass as they are, since a table in a Windows
// code page holds letters there (0x92 is an apostrophe) that must convert
// back the same. Returns the columns used.
int print_name(const WeaponRecord& record, DumpReport& report)
{
    OutputBlock& output = *report.output;
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    if (zero == nullptr) {
        report_record_problem(report, "the name field holds no zero byte");
    }
    if (length == 0) {
        report_record_problem(report, "the name is empty");
        append_output(output, "\\x00", ESCAPED_BYTE_COLUMNS);
        return ESCAPED_BYTE_COLUMNS;
    }
    if (is_plain_name(record.name, length)) {
        char* out = output.bytes + output.used;
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = record.name[i] == ' ' ? '_' : static_cast<char>(record.name[i]);
        }
        output.used += length;
        return static_cast<int>(length);
    }
    std::string shown;
    int columns = 0;
    bool underscore = false;
    bool control = false;
    for (std::size_t i = 0; i < length;) {
        const unsigned char* at = record.name + i;
        ShownCharacter character = shown_character(at, length - i);
        if (*at == '_') {
            underscore = true;
            character.shown = SHOWN_AS_BYTES;
        } else if (*at < 0x80) {
            control = control || character.shown != SHOWN_WHOLE;
        } else if (!report.to_terminal) {
            character.shown = SHOWN_WHOLE;
        }
        if (*at == ' ') {
            shown += '_';
        } else {
            append_shown(shown, at, character);
        }
        columns += shown_columns(at, character);
        i += character.length;
    }
    // Told before the line, which then starts a block of its own.
    if (underscore) {
        report_record_problem(report, "the name holds an underscore, which would come back as a space");
    }
    if (control) {
        report_record_problem(report, "the name holds a control byte or white space other than a space");
    }
    append_output(output, shown.data(), shown.size());
    return columns;
}

bool output_is_terminal()
{
    return shows_on_terminal(stdout);
}

} // namespace

int companion_main(int argc, char** argv)
{
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    std::FILE* file = open_named_file(argc, argv, Companion{PROGRAM, "weapon.dat", USAGE}, &path, &exit_status);
    if (file == nullptr) {
        return exit_status;
    }

    static FileByteSource input;
    attach_file_byte_source(input, file);
    const std::string shown_path = escaped_text(path);
    static OutputBlock output;
    output.to_terminal = output_is_terminal();
    DumpReport report{shown_path.c_str(), 0, false, output.to_terminal, &output};
    unsigned char bytes[RECORD_SIZE];
    std::size_t taken = 0;
    WeaponRecord record{};
    for (;;) {
        // A record that lies whole in the block is read where it lies.
        ByteSource& source = input.source;
        if (source.end - source.next >= static_cast<std::ptrdiff_t>(RECORD_SIZE)) {
            decode_weapon_record(source.next, record);
            source.next += RECORD_SIZE;
        } else if ((taken = take_bytes(source, bytes, RECORD_SIZE)) == RECORD_SIZE) {
            decode_weapon_record(bytes, record);
        } else {
            break;
        }
        ++report.record;
        int columns = print_name(record, report);
        char* out = output.bytes + output.used;
        for (int pad = NAME_COLUMNS - columns; pad > 0; --pad) {
            *out++ = ' ';
        }
        for (std::int16_t value : record.values) {
            out = append_value(out, value);
        }
        *out++ = '\n';
        output.used = static_cast<std::size_t>(out - output.bytes);
        // A terminal shows each line as it comes, as a line-buffered
        // stream would.
        if (report.to_terminal || output.used > OUTPUT_BLOCK_SIZE - LONGEST_LINE) {
            write_output_block(output);
            if (output_failed()) {
                std::fclose(file);
                return end_output(PROGRAM, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
            }
        }
    }
    write_output_block(output);
    std::fclose(file);
    if (input.read_error != 0) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, shown_path.c_str(),
                     std::strerror(input.read_error));
        return EXIT_TROUBLE;
    }
    if (taken != 0) {
        ++report.record;
        std::fprintf(stderr, "%s: record %lu: only %zu of %zu bytes; the file ends inside it\n", shown_path.c_str(),
                     report.record, taken, RECORD_SIZE);
        report.problems_found = true;
    }
    return end_output(PROGRAM, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
}
