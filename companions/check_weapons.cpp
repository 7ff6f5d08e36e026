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

void write_carried_values(std::size_t first, const CarriedRecord& carried)
{
    const char* fate = first > carried.values_stored ? "zero" : "carried over from the line before";
    if (first == VALUE_COUNT) {
        std::printf("value %zu is %s\n", first, fate);
    } else {
        std::printf("values %zu to %zu are %s\n", first, VALUE_COUNT, fate);
    }
}

void report_short_line(TableReport& report, const LineScanReport& scan, const CarriedRecord& carried)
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
                    quoted_text(scan.excerpt, scan.excerpt_length, scan.excerpt_cut).c_str());
        break;
    case SCAN_STOP_NONE:
        break;
    }
    write_carried_values(scan.stop_value, carried);
}

void report_line(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried)
{
    if (scan.fields_stored == SCAN_BLANK_LINE) {
        start_problem(report);
        std::printf("blank line; its record %s\n", carried.name_stored ? "repeats the one before" : "is all zeros");
        return;
    }
    std::size_t stored_length = scan.name_length < NAME_MAX_LENGTH ? scan.name_length : NAME_MAX_LENGTH;
    if (scan.name_length > NAME_MAX_LENGTH) {
        start_problem(report);
        std::printf("name %s is %zu bytes long; only its first %zu are kept\n",
                    quoted_text(record.name, stored_length, true).c_str(), scan.name_length, NAME_MAX_LENGTH);
    }
    for (std::size_t i = 0; i < stored_length; ++i) {
        if (control_length(record.name + i, stored_length - i) != 0) {
            start_problem(report);
            std::printf("name %s holds a control byte\n", quoted_text(record.name, stored_length, false).c_str());
            break;
        }
    }
    if (scan.stop != SCAN_STOP_NONE) {
        report_short_line(report, scan, carried);
    }
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        if ((scan.out_of_range & (1U << i)) != 0) {
            start_problem(report);
            std::printf("value %zu is outside -32768 to 32767; it is stored as %d\n", i + 1, record.values[i]);
        }
    }
    if (scan.twelfth_number) {
        start_problem(report);
        std::printf("a twelfth number follows the eleventh value; it is ignored\n");
    }
}

const char* plural(unsigned long count)
{
    return count == 1 ? "" : "s";
}

} // namespace

int main(int argc, char** argv)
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
    while (!byte_source_at_end(input.source)) {
        ++report.line;
        LineScanReport scan{};
        explain_weapon_line(input.source, record, scan);
        if (input.read_error != 0) {
            break;
        }
        report_line(report, record, scan, carried);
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
