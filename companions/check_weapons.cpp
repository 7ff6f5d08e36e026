// check_weapons: reads a weapon table exactly as convert_weapons does and
// reports every line whose record will not be what its text says.
#include "companion.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "line_scan.h"
#include "weapon_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* PROGRAM = "check_weapons";
constexpr const char* USAGE = "usage: check_weapons [-h | --help | --version] [--] [FILE]\n"
                              "Reports each line of FILE (default w.txt) whose record in weapon.dat\n"
                              "will not be what its text says. Exit status: 0 when nothing is\n"
                              "reported, 1 when something is, 2 when FILE cannot be read or the\n"
                              "report cannot be written or the command line is wrong.\n";

// What earlier lines have left in the record.
struct CarriedRecord {
    bool name_stored;
    std::size_t values_stored; // values 1 to this have been stored by some line
};

// The report on the whole table, as far as it has got.
struct TableReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long line;
    unsigned long problems;
};

void start_problem(TableReport& report)
{
    std::printf("%s:%lu: ", report.shown_path, report.line);
    ++report.problems;
}

// "values 4 to 11", "values 10 and 11", "value 11": from `first` to the last.
std::string values_from(std::size_t first)
{
    if (first == VALUE_COUNT) {
        return "value " + std::to_string(first);
    }
    const char* joint = first + 1 == VALUE_COUNT ? " and " : " to ";
    return "values " + std::to_string(first) + joint + std::to_string(VALUE_COUNT);
}

void write_carried_values(std::size_t first, const CarriedRecord& carried)
{
    const char* fate = first > carried.values_stored ? "zero" : "carried over from the line before";
    std::printf("%s %s %s\n", values_from(first).c_str(), first == VALUE_COUNT ? "is" : "are", fate);
}

void report_stop(TableReport& report, const LineScanReport& scan, const CarriedRecord& carried)
{
    start_problem(report);
    switch (scan.stop) {
    case SCAN_STOP_END_OF_LINE:
        if (scan.stop_value == 1) {
            std::printf("the line ends after the name; ");
        } else {
            std::printf("the line ends after %zu of %zu values; ", scan.stop_value - 1, VALUE_COUNT);
        }
        break;
    case SCAN_STOP_ZERO_BYTE:
        std::printf("a zero byte ends the line where value %zu should be; ", scan.stop_value);
        break;
    case SCAN_STOP_NOT_A_NUMBER:
        std::printf("value %zu is %s, not a number; ", scan.stop_value,
                    quoted_text(scan.excerpt.bytes, scan.excerpt.length, scan.excerpt.cut).c_str());
        break;
    case SCAN_STOP_NONE:
        break;
    }
    write_carried_values(scan.stop_value, carried);
}

// A value with text glued to it: the number ended at its first non-digit.
// Before the eleventh, the rest of the word was read as the next value,
// or stopped the scan there.
void report_glued_value(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                        const CarriedRecord& carried)
{
    std::size_t value = scan.glued_value;
    start_problem(report);
    std::printf("value %zu is %s; only %d is stored", value,
                quoted_text(scan.glued_word.bytes, scan.glued_word.length, scan.glued_word.cut).c_str(),
                record.values[value - 1]);
    if (value == VALUE_COUNT) {
        std::printf("\n");
    } else if (scan.stop != SCAN_STOP_NONE && scan.stop_value == value + 1) {
        std::printf(", and the scan stops there: ");
        write_carried_values(value + 1, carried);
    } else {
        std::printf(", and the rest is read as value %zu\n", value + 1);
    }
}

bool is_number_text(const unsigned char* text, std::size_t length)
{
    std::size_t first = length > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    for (std::size_t i = first; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return length > first;
}

// The field separator a spreadsheet's export puts into the name, or 0.
char separator_in(const unsigned char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == ',' || text[i] == ';') {
            return static_cast<char>(text[i]);
        }
    }
    return 0;
}

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

void report_name(TableReport& report, const WeaponRecord& record, const LineScanReport& scan)
{
    std::size_t stored_length = scan.name_length < NAME_MAX_LENGTH ? scan.name_length : NAME_MAX_LENGTH;
    // Quoted only for a report: most lines have none.
    std::string quoted;
    auto name = [&] {
        if (quoted.empty()) {
            quoted = quoted_text(record.name, stored_length, scan.name_length > NAME_MAX_LENGTH);
        }
        return quoted.c_str();
    };
    if (scan.name_length > NAME_MAX_LENGTH) {
        start_problem(report);
        std::printf("name %s is %zu bytes long; only its first %zu are kept%s\n", name(), scan.name_length,
                    NAME_MAX_LENGTH,
                    is_utf8_continuation(scan.byte_cut_off) ? ", which cuts a UTF-8 character in two" : "");
    }
    for (std::size_t i = 0; i < stored_length; ++i) {
        if (control_length(record.name + i, stored_length - i) != 0) {
            start_problem(report);
            std::printf("name %s holds a control byte\n", name());
            break;
        }
    }
    if (char separator = separator_in(record.name, stored_length)) {
        start_problem(report);
        std::printf("name %s holds %s; fields are separated by white space, not %s\n", name(),
                    separator == ',' ? "commas" : "semicolons", separator == ',' ? "commas" : "semicolons");
    }
    if (scan.fields_stored < 1 + static_cast<int>(VALUE_COUNT) && is_number_text(record.name, stored_length)) {
        start_problem(report);
        std::printf("name %s is a number: the name is missing, so the first number became the name and every "
                    "value moved by one\n",
                    name());
    }
}

void report_carriage_return(TableReport& report)
{
    start_problem(report);
    std::printf("a carriage return inside the line: the text after it is not a new line\n");
}

// Each problem of the line in the order of its text: the name, then each
// value, then what follows the eleventh.
void report_line(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried)
{
    if (scan.fields_stored == SCAN_BLANK_LINE) {
        start_problem(report);
        if (scan.stop == SCAN_STOP_ZERO_BYTE) {
            std::printf("a zero byte ends the line's text before its name; ");
        } else {
            std::printf("blank line; ");
        }
        std::printf("its record %s\n", carried.name_stored ? "repeats the one before" : "is all zeros");
        return;
    }
    report_name(report, record, scan);
    if (scan.carriage_return_after == 1) {
        report_carriage_return(report);
    }
    for (std::size_t value = 1; value <= VALUE_COUNT; ++value) {
        if (scan.stop != SCAN_STOP_NONE && scan.stop_value == value) {
            if (scan.glued_value == 0 || scan.glued_value + 1 != value) {
                report_stop(report, scan, carried);
            }
            break;
        }
        if ((scan.out_of_range & (1U << (value - 1))) != 0) {
            start_problem(report);
            std::printf("value %zu is outside -32768 to 32767; it is stored as %d\n", value, record.values[value - 1]);
        }
        if (scan.glued_value == value) {
            report_glued_value(report, record, scan, carried);
        }
        if (scan.carriage_return_after == static_cast<int>(value) + 1) {
            report_carriage_return(report);
        }
    }
    if (scan.twelfth_number) {
        start_problem(report);
        std::printf("a twelfth number follows the eleventh value; it is ignored\n");
    }
    if (scan.carriage_return_after == SCAN_PAST_THE_FIELDS) {
        report_carriage_return(report);
    }
}

// What the start of the file says about how it was saved.
enum TableEncoding {
    ENCODING_PLAIN,
    ENCODING_UTF8_MARK, // a UTF-8 byte-order mark, which the first name takes in
    ENCODING_UTF16,     // UTF-16, which no line of the converter's can read
};

TableEncoding table_encoding(const unsigned char* start, std::size_t length)
{
    if (length >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) {
        return ENCODING_UTF8_MARK;
    }
    if (length >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) {
        return ENCODING_UTF16;
    }
    // Without a mark, letters with a zero byte between them: "D\0a\0" or "\0D\0a".
    for (std::size_t i = 0; i + 3 < length && start[i] != '\n'; ++i) {
        if (start[i] != 0 && start[i + 1] == 0 && start[i + 2] > ' ' && start[i + 3] == 0) {
            return ENCODING_UTF16;
        }
    }
    return ENCODING_PLAIN;
}

const char* plural(unsigned long count)
{
    return count == 1 ? "" : "s";
}

} // namespace

int companion_main(int argc, char** argv)
{
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    std::FILE* table = open_named_file(argc, argv, Companion{PROGRAM, "w.txt", USAGE}, &path, &exit_status);
    if (table == nullptr) {
        return exit_status;
    }

    static FileByteSource input;
    attach_file_byte_source(input, table);
    const std::string shown_path = escaped_text(path);
    WeaponRecord record{};
    CarriedRecord carried{false, 0};
    TableReport report{shown_path.c_str(), 0, 0};
    TableEncoding encoding = ENCODING_PLAIN;
    if (!byte_source_at_end(input.source)) {
        encoding = table_encoding(input.source.next, static_cast<std::size_t>(input.source.end - input.source.next));
    }
    while (!byte_source_at_end(input.source)) {
        ++report.line;
        LineScanReport scan{};
        explain_weapon_line(input.source, record, scan);
        if (input.read_error != 0) {
            break;
        }
        if (report.line == 1 && encoding == ENCODING_UTF16) {
            start_problem(report);
            std::printf("the file is UTF-16 text, which convert_weapons cannot read; save it as UTF-8 or ASCII\n");
        }
        if (report.line == 1 && encoding == ENCODING_UTF8_MARK) {
            start_problem(report);
            std::printf("the file starts with a UTF-8 byte-order mark (EF BB BF), which becomes part of the "
                        "first name; save it without one\n");
        }
        if (encoding != ENCODING_UTF16) {
            report_line(report, record, scan, carried);
        }
        if (output_failed()) {
            std::fclose(table);
            return end_output(PROGRAM, report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS);
        }
        replace_underscores(record);
        if (scan.fields_stored != SCAN_BLANK_LINE) {
            carried.name_stored = true;
            auto values = static_cast<std::size_t>(scan.fields_stored - 1);
            carried.values_stored = values > carried.values_stored ? values : carried.values_stored;
        }
    }
    std::fclose(table);
    if (input.read_error != 0) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, shown_path.c_str(),
                     std::strerror(input.read_error));
        return EXIT_TROUBLE;
    }
    std::printf("%s: %lu line%s, %lu problem%s\n", shown_path.c_str(), report.line, plural(report.line),
                report.problems, plural(report.problems));
    return end_output(PROGRAM, report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS);
}
