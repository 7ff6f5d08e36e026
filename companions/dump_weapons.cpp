// dump_weapons: prints a weapon.dat as the lines of a w.txt that convert
// back to the same names and values.
#include "companion.h"
#include "console_text.h"
#include "display_width.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "weapon_record.h"

#include <cerrno>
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

struct DumpReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long record;
    bool problems_found;
    bool to_terminal; // the dump goes to a terminal (see print_name)
};

void report_record_problem(DumpReport& report, const char* why)
{
    std::fprintf(stderr, "%s: record %lu: %s\n", report.shown_path, report.record, why);
    report.problems_found = true;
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
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    if (zero == nullptr) {
        report_record_problem(report, "the name field holds no zero byte");
    }
    if (length == 0) {
        report_record_problem(report, "the name is empty");
        std::fputs("\\x00", stdout);
        return ESCAPED_BYTE_COLUMNS;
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
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (underscore) {
        report_record_problem(report, "the name holds an underscore, which would come back as a space");
    }
    if (control) {
        report_record_problem(report, "the name holds a control byte or white space other than a space");
    }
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
    DumpReport report{shown_path.c_str(), 0, false, output_is_terminal()};
    unsigned char bytes[RECORD_SIZE];
    std::size_t taken = 0;
    while ((taken = take_bytes(input.source, bytes, RECORD_SIZE)) == RECORD_SIZE) {
        ++report.record;
        WeaponRecord record{};
        decode_weapon_record(bytes, record);
        int columns = print_name(record, report);
        std::printf("%*s", columns < NAME_COLUMNS ? NAME_COLUMNS - columns : 0, "");
        for (std::int16_t value : record.values) {
            std::printf("%*d", VALUE_COLUMNS, value);
        }
        std::fputc('\n', stdout);
        if (output_failed()) {
            std::fclose(file);
            return end_output(PROGRAM, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
        }
    }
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
