// diff_weapons: tells, field by field, what differs between two weapon
// tables, each a weapon.dat or a w.txt.
#include "companion.h"
#include "record_fields.h"
#include "sheet_header.h"
#include "table_arguments.h"
#include "table_diff.h"
#include "table_input.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "diff_weapons";
constexpr const char* USAGE = "usage: diff_weapons [-h | --help | --version] [-q] [--columns FILE] [--]\n"
                              "                    [--binary | --text] OLD [--binary | --text] NEW\n"
                              "Tells each field that differs between the weapon tables OLD and NEW, each\n"
                              "a weapon.dat or a w.txt (judged by its bytes, or as --binary or --text\n"
                              "before it says): changed values and names, records added and removed,\n"
                              "and runs of records moved by an insertion or a removal (up to 1000\n"
                              "places). --columns names the values from the header row of the sheet\n"
                              "FILE. -q tells only whether they differ.\n"
                              "Exit status: 0 when the records are the same, 1 when they differ, 2 when\n"
                              "a table cannot be read, the report cannot be written or the command line\n"
                              "is wrong.\n";

// The report goes out in pieces of about this size.
constexpr std::size_t REPORT_PIECE_SIZE = std::size_t{16} * 1024;

// Each value is the index of its option in companion_main's `options` array, so the two must keep
// the same order; DIFF_OPTION_COUNT stays last to give the array its size.
enum DiffOption { OPTION_QUIET, OPTION_COLUMNS, DIFF_OPTION_COUNT };

// What tell_difference carries from one event to the next, handed to diff_tables as the sink's
// context. `write_failed` stays set once a write fails, and `out` holds text not yet written.
struct DiffReport {
    bool quiet;
    bool differ;
    bool write_failed;
    ValueNames value_names;
    std::string out;
};

// `out` is emptied even when nothing is written, so after a failed write the text is dropped and
// cannot pile up.
void flush_report(DiffReport& report)
{
    if (!report.write_failed) {
        std::fwrite(report.out.data(), 1, report.out.size(), stdout);
        report.write_failed = output_failed();
    }
    report.out.clear();
}

void append_record_start(std::string& out, unsigned long number, const WeaponRecord& record)
{
    out += "record " + std::to_string(number) + " (";
    append_game_name(out, record);
    out += "): ";
}

// One line goes out for each thing that differs: a new name and two new values make three lines,
// the name first.
void tell_changed(DiffReport& report, const DiffEvent& event)
{
    std::string& out = report.out;
    // The name line shows both names in quotes and leaves out the usual record start, which would
    // show just the new one.
    if (!same_name(*event.old_record, *event.new_record)) {
        out += "record " + std::to_string(event.new_number) + ": name: ";
        append_quoted_name(out, *event.old_record);
        out += " -> ";
        append_quoted_name(out, *event.new_record);
        out += '\n';
    }
    for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
        if (event.old_record->values[value] != event.new_record->values[value]) {
            append_record_start(out, event.new_number, *event.new_record);
            out += report.value_names.names[value] + ": " + std::to_string(event.old_record->values[value]) + " -> " +
                   std::to_string(event.new_record->values[value]) + '\n';
        }
    }
}

// With old_number 5, old_last 9, shift 1, cause_number 5 and cause_records 1 this writes "records
// 5 to 9: moved down by 1 (a record inserted at 5?)". A shift of -2 reads "moved up by 2", and its
// cause "removed at".
void tell_moved(DiffReport& report, const DiffEvent& event)
{
    std::string& out = report.out;
    if (event.old_last == event.old_number) {
        out += "record " + std::to_string(event.old_number);
    } else {
        out += "records " + std::to_string(event.old_number) + " to " + std::to_string(event.old_last);
    }
    long places = event.shift < 0 ? -event.shift : event.shift;
    out += event.shift > 0 ? ": moved down by " : ": moved up by ";
    out += std::to_string(places);
    // A cause_number of 0 means that there is no cause to name. The question mark shows the cause
    // as a likely one, not a certain one.
    if (event.cause_number != 0) {
        out += event.cause_records == 1 ? " (a record " : " (" + std::to_string(event.cause_records) + " records ";
        out += event.shift > 0 ? "inserted at " : "removed at ";
        out += std::to_string(event.cause_number) + "?)";
    }
    out += '\n';
}

void tell_difference(void* context, const DiffEvent& event)
{
    auto& report = *static_cast<DiffReport*>(context);
    // Set before the early return, since the exit status and the line of -q depend on it even when
    // no details are written.
    report.differ = true;
    if (report.quiet || report.write_failed) {
        return;
    }
    switch (event.kind) {
    case DIFF_CHANGED:
        tell_changed(report, event);
        break;
    case DIFF_ADDED:
        append_record_start(report.out, event.new_number, *event.new_record);
        report.out += "added:";
        append_values(report.out, *event.new_record);
        report.out += '\n';
        break;
    case DIFF_REMOVED:
        append_record_start(report.out, event.old_number, *event.old_record);
        report.out += "removed:";
        append_values(report.out, *event.old_record);
        report.out += '\n';
        break;
    case DIFF_MOVED:
        tell_moved(report, event);
        break;
    }
    // Checked after a whole event, so a piece ends at the end of a line and may run somewhat past
    // REPORT_PIECE_SIZE.
    if (report.out.size() >= REPORT_PIECE_SIZE) {
        flush_report(report);
    }
}

// Tells a weapon.dat's bytes after its last whole record, which hold no
// record and are left out of the comparison.
void tell_part_record(const TableArgument& table, const TableInput& input)
{
    if (!input.text && input.part_bytes != 0) {
        std::fprintf(stderr, "%s: %s: %zu bytes after the last whole record make no record; left out\n", PROGRAM,
                     table.shown.c_str(), input.part_bytes);
    }
}

} // namespace

int companion_main(int argc, char** argv)
{
    ProgramOption options[DIFF_OPTION_COUNT] = {{"-q"}, {"--columns", OPTION_WITH_VALUE}};
    std::vector<TableArgument> tables;
    const char* wrong = "";
    CommandLine command = read_table_arguments(argc, argv, options, DIFF_OPTION_COUNT, tables, &wrong);
    // A negative answer means that the run goes on; zero or more is already the exit status, as
    // after the help or a usage error.
    int answered = answer_command_line(command, PROGRAM, USAGE, wrong);
    if (answered >= 0) {
        return answered;
    }
    if (tables.size() != 2) {
        return usage_error(PROGRAM, USAGE,
                           tables.size() < 2 ? "two tables to compare, OLD and NEW" : "only two tables, OLD and NEW");
    }
    // Static storage starts `differ` and `write_failed` as false; nothing else sets them before
    // the comparison.
    static DiffReport report;
    report.quiet = options[OPTION_QUIET].given;
    report.value_names = default_value_names();
    if (options[OPTION_COLUMNS].given) {
        std::string header[SHEET_COLUMNS];
        if (!read_header_row(PROGRAM, options[OPTION_COLUMNS].value, header)) {
            return EXIT_TROUBLE;
        }
        // Cell 0 heads the name column, so value 0 takes its name from cell 1. An empty cell
        // leaves the default name in place.
        for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
            if (!header[value + 1].empty()) {
                report.value_names.names[value] = header[value + 1];
            }
        }
    }
    std::vector<std::FILE*> files;
    if (!open_tables(PROGRAM, tables, files)) {
        return EXIT_TROUBLE;
    }
    static TableInput old_table;
    static TableInput new_table;
    start_table_input(old_table, files[0], tables[0].form);
    start_table_input(new_table, files[1], tables[1].form);
    // Calls tell_difference as differences are found, so part of the report may be out before a
    // read error is known.
    DiffCounts counts = diff_tables(old_table, new_table, DiffSink{tell_difference, &report});
    // The files can be closed before the errors are looked at, because each input keeps its own in
    // `bytes.read_error`.
    close_tables(files);
    const TableInput* inputs[] = {&old_table, &new_table};
    for (std::size_t i = 0; i < 2; ++i) {
        if (inputs[i]->bytes.read_error != 0) {
            // What was found before the error goes out first, then the message. The status of
            // end_output is not needed, as the run ends with EXIT_TROUBLE either way.
            flush_report(report);
            std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, tables[i].shown.c_str(),
                         std::strerror(inputs[i]->bytes.read_error));
            end_output(PROGRAM, EXIT_TROUBLE);
            return EXIT_TROUBLE;
        }
        tell_lines_not_as_written(PROGRAM, tables[i], *inputs[i]);
        tell_part_record(tables[i], *inputs[i]);
    }
    // The longer table is the measure. With 100 old and 120 new records, 61 unmatched ones bring
    // the notice (122 > 120), and 60 do not: exactly half is not enough.
    unsigned long records = counts.old_records > counts.new_records ? counts.old_records : counts.new_records;
    if (report.quiet && report.differ) {
        report.out += tables[0].shown + " and " + tables[1].shown + " differ\n";
    } else if (counts.records_unmatched * 2 > records) {
        report.out += tables[0].shown + " and " + tables[1].shown +
                      " may not be versions of one table: " + std::to_string(counts.records_unmatched) + " of " +
                      std::to_string(records) + " records are not the same weapons\n";
    }
    flush_report(report);
    return end_output(PROGRAM, report.differ ? EXIT_PROBLEMS : EXIT_CLEAN);
}
