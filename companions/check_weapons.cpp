// check_weapons: reads a weapon table exactly as convert_weapons does and
// reports every line whose record will not be what its text says.
#include "command_line.h"
#include "file_byte_source.h"
#include "line_scan.h"
#include "weapon_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* USAGE = "usage: check_weapons [FILE]\n"
                              "Reports each line of FILE (default w.txt) whose record in weapon.dat\n"
                              "will not be what its text says. Exit status: 0 when nothing is\n"
                              "reported, 1 when something is, 2 when FILE cannot be read.\n";

// What earlier lines have left in the record.
struct CarriedRecord {
    bool name_stored;
    std::size_t values_stored; // values 1 to this have been stored by some line
};

struct LineReport {
    const char* path;
    unsigned long line;
    unsigned long problems;
};

void start_problem(LineReport& report)
{
    std::printf("%s:%lu: ", report.path, report.line);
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

void report_short_line(LineReport& report, const LineScanReport& scan, const CarriedRecord& carried)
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
        std::printf("value %zu is ", scan.stop_value);
        write_quoted(stdout, scan.excerpt, scan.excerpt_length, scan.excerpt_cut);
        std::printf(", not a number; ");
        break;
    case SCAN_STOP_NONE:
        break;
    }
    write_carried_values(scan.stop_value, carried);
}

void report_line(LineReport& report, const WeaponRecord& record, const LineScanReport& scan,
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
        std::printf("name ");
        write_quoted(stdout, record.name, stored_length, true);
        std::printf(" is %zu bytes long; only its first %zu are kept\n", scan.name_length, NAME_MAX_LENGTH);
    }
    for (std::size_t i = 0; i < stored_length; ++i) {
        if (is_control_byte(record.name[i])) {
            start_problem(report);
            std::printf("name ");
            write_quoted(stdout, record.name, stored_length, false);
            std::printf(" holds a control byte\n");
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
    std::FILE* table = open_named_file(argc, argv, Companion{"check_weapons", "w.txt", USAGE}, &path, &exit_status);
    if (table == nullptr) {
        return exit_status;
    }

    static FileByteSource input;
    attach_file_byte_source(input, table);
    WeaponRecord record{};
    CarriedRecord carried{false, 0};
    LineReport report{path, 0, 0};
    while (!byte_source_at_end(input.source)) {
        ++report.line;
        LineScanReport scan{};
        explain_weapon_line(input.source, record, scan);
        if (input.read_failed) {
            break;
        }
        report_line(report, record, scan, carried);
        replace_underscores(record);
        if (scan.fields_stored != SCAN_BLANK_LINE) {
            carried.name_stored = true;
            auto values = static_cast<std::size_t>(scan.fields_stored - 1);
            carried.values_stored = values > carried.values_stored ? values : carried.values_stored;
        }
    }
    if (input.read_failed) {
        std::fprintf(stderr, "check_weapons: error reading %s: %s\n", path, std::strerror(errno));
        std::fclose(table);
        return EXIT_TROUBLE;
    }
    std::fclose(table);
    std::printf("%s: %lu line%s, %lu problem%s\n", path, report.line, plural(report.line), report.problems,
                plural(report.problems));
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "check_weapons: error writing the report\n");
        return EXIT_TROUBLE;
    }
    return report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS;
}
