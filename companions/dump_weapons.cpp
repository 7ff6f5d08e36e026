// dump_weapons: prints a weapon.dat as the lines of a w.txt that convert
// back to the same names and values, or as a sheet for a spreadsheet.
#include "companion.h"
#include "console_text.h"
#include "ending_signals.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "input_file.h"
#include "output_block.h"
#include "output_file.h"
#include "sheet_cells.h"
#include "sheet_header.h"
#include "sheet_reading.h"
#include "sheet_writing.h"
#include "stored_tables.h"
#include "table_text.h"
#include "weapon_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "dump_weapons";
constexpr const char* USAGE = "usage: dump_weapons [-h | --help | --version] [-o OUT] [--csv[=SEP] | --tsv]\n"
                              "                    [--header FILE] [--no-bom] [--] [FILE]\n"
                              "Prints each record of FILE (default weapon.dat) as a line of w.txt, on\n"
                              "standard output or into OUT, which takes the place of a file so named only\n"
                              "once it is complete.\n"
                              "--csv prints a sheet for a spreadsheet instead, its cells separated by\n"
                              "commas or by SEP (--csv=';'); --tsv by tabs. The sheet starts with a\n"
                              "header row, Name and Value 1 to Value 11, or the first row of the sheet\n"
                              "FILE of --header; and with a UTF-8 byte-order mark unless --no-bom or a\n"
                              "name is not UTF-8.\n"
                              "Exit status: 0 when every record converts back unchanged, 1 when one\n"
                              "cannot, 2 when FILE cannot be read, the dump cannot be written or the\n"
                              "command line is wrong.\n";

// The sheet goes out in pieces of about this size.
constexpr std::size_t SHEET_PIECE_SIZE = std::size_t{64} * 1024;

// A text file written in place keeps every byte written before a failure.
constexpr std::size_t TEXT_UNIT = 1;

// Indexes into companion_main's `options` array, which must list the options in this same order.
enum DumpOption { OPTION_OUTPUT, OPTION_CSV, OPTION_TSV, OPTION_HEADER, OPTION_NO_BOM, DUMP_OPTION_COUNT };

// Where the dump goes: standard output, or the file of -o.
struct DumpOutput {
    std::FILE* stream;
    OutputFile* file;  // null for standard output
    const char* shown; // the file's name, escaped for the terminal
};

// False once a write has failed.
bool written_out(const DumpOutput& out)
{
    // For a file this knows only the failures that the stream has met so far. Bytes still in its
    // buffer can fail later, so end_dump_output looks again and also asks finish_output.
    return out.file == nullptr ? !output_failed() : std::ferror(out.stream) == 0;
}

// Writes `bytes`; false once a write has failed.
bool write_out(DumpOutput& out, const std::string& bytes)
{
    // The count that fwrite returns is not needed: a failure stays recorded, and written_out asks
    // for it.
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream);
    return written_out(out);
}

// Ends the output and returns the program's status.
int end_dump_output(DumpOutput& out, int status)
{
    if (out.file == nullptr) {
        return end_output(PROGRAM, status);
    }
    // errno is saved at once, before abandon_output or the message can change it.
    bool written = std::ferror(out.stream) == 0;
    int error = errno;
    // finish_output is reached only when the stream has no error, so an output known to be
    // incomplete is never finished.
    if (written && finish_output(*out.file)) {
        return status;
    }
    // The stream was good, so it was finish_output that failed, and errno is read afresh for its
    // reason. Only an output that never got to finish_output is abandoned here.
    if (written) {
        error = errno;
    } else {
        abandon_output(*out.file);
    }
    // An errno of 0 would print as a success, so EIO stands in for it.
    std::fprintf(stderr, "%s: error writing %s: %s\n", PROGRAM, out.shown, std::strerror(error != 0 ? error : EIO));
    return EXIT_TROUBLE;
}

// `record` starts at 0 and is raised before a record is handled, so messages count from 1.
// `problems_found` turns the exit status into EXIT_PROBLEMS at the end.
struct DumpReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long record;
    bool problems_found;
    bool to_terminal; // the dump goes to a terminal (see append_record_name)
};

void report_record_problem(DumpReport& report, const char* why)
{
    std::fprintf(stderr, "%s: record %lu: %s\n", report.shown_path, report.record, why);
    report.problems_found = true;
}

// The faults are independent: a name that is empty and has another fault gets a message for each.
// Without faults nothing is printed, so dump_sheet can call this for every record.
void report_name_faults(DumpReport& report, const NameFaults& faults)
{
    if (faults.no_zero_byte) {
        report_record_problem(report, "the name field holds no zero byte");
    }
    if (faults.empty) {
        report_record_problem(report, "the name is empty");
    }
    if (faults.underscore) {
        report_record_problem(report, "the name holds an underscore, which would come back as a space");
    }
    if (faults.control) {
        report_record_problem(report, "the name holds a control byte or white space other than a space");
    }
}

bool output_is_terminal()
{
    return shows_on_terminal(stdout);
}

// Ends the dump of `file`: a failed read, or a part record after the
// whole ones, is told.
int end_dump(std::FILE* file, const FileByteSource& input, DumpReport& report, std::size_t part_bytes, DumpOutput& out)
{
    // The dump functions own `file` once they are called; this closes it on their normal way out,
    // and they close it themselves when a write fails.
    std::fclose(file);
    // Comes before the part record: after a failed read, leftover bytes do not show that the file
    // itself ends there. The output file is abandoned, since the dump would lack records.
    if (input.read_error != 0) {
        if (out.file != nullptr) {
            abandon_output(*out.file);
        }
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, report.shown_path, std::strerror(input.read_error));
        return EXIT_TROUBLE;
    }
    // After two whole records and 10 more bytes, the message names record 3 and its 10 bytes. The
    // whole records are still kept in the output.
    if (part_bytes != 0) {
        ++report.record;
        std::fprintf(stderr, "%s: record %lu: only %zu of %zu bytes; the file ends inside it\n", report.shown_path,
                     report.record, part_bytes, RECORD_SIZE);
        report.problems_found = true;
    }
    return end_dump_output(out, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
}

// Formats each line straight into the free end of the block. Every pass therefore needs
// TABLE_LINE_SIZE bytes free, which the check at the end of the loop keeps true.
int dump_table(std::FILE* file, FileByteSource& input, DumpReport& report, DumpOutput& out)
{
    static OutputBlock block;
    block.stream = out.stream;
    WeaponRecord record{};
    std::size_t taken = 0;
    // Anything but a whole record ends the loop. What was taken then, 0 or the size of a part
    // record, goes on to end_dump.
    while ((taken = take_stored_record(input.source, record)) == RECORD_SIZE) {
        ++report.record;
        char* line = block.bytes + block.used;
        NameFaults faults{};
        char* end = append_table_line(line, record, report.to_terminal, faults);
        *end++ = '\n';
        auto length = static_cast<std::size_t>(end - line);
        // Keeps messages and lines in order when both show in one place: the lines of earlier
        // records go out and are flushed, then come the messages, then this record's line.
        if (!name_converts_back(faults)) {
            // Told before the line, which then starts the block.
            std::fwrite(block.bytes, 1, block.used, out.stream);
            std::fflush(out.stream);
            report_name_faults(report, faults);
            // The line lies in the same block that it moves to the start of, so the two areas may
            // overlap, which memcpy does not allow. `used` goes to 0 here and gets the line's
            // length below.
            std::memmove(block.bytes, line, length);
            block.used = 0;
        }
        block.used += length;
        // A terminal shows each line as it comes, as a line-buffered
        // stream would.
        if (report.to_terminal || block.used > OUTPUT_BLOCK_SIZE - TABLE_LINE_SIZE) {
            write_output_block(block);
            // Stops reading at the first failed write. The status passed on holds only if
            // end_dump_output finds nothing to report about the output.
            if (!written_out(out)) {
                std::fclose(file);
                return end_dump_output(out, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
            }
        }
    }
    // Writes the lines that never filled a block. A failure here is picked up by end_dump_output.
    write_output_block(block);
    return end_dump(file, input, report, taken, out);
}

// A `separator` of '\0' means that --csv=SEP named one that cannot be used; companion_main refuses
// it before a sheet is begun.
struct SheetForm {
    char separator;
    bool byte_order_mark;
    std::string header[SHEET_COLUMNS];
};

// Reads all the records before writing any: the byte-order mark comes first in the sheet, yet
// whether it may stand there depends on every name.
int dump_sheet(std::FILE* file, FileByteSource& input, DumpReport& report, const SheetForm& form, DumpOutput& out)
{
    std::size_t part_bytes = 0;
    std::vector<WeaponRecord> records = read_stored_records(input.source, &part_bytes);
    bool all_utf8 = true;
    for (const WeaponRecord& record : records) {
        // A name ends at its first zero byte, and bytes after that do not count for the check.
        // With no zero byte the whole field is the name.
        const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
        std::size_t length = zero != nullptr
                                 ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                                 : NAME_FIELD_SIZE;
        all_utf8 = all_utf8 && is_valid_utf8(record.name, length);
    }
    if (!all_utf8) {
        std::fprintf(stderr,
                     "%s: the names are not all UTF-8: the sheet has no byte-order mark, and a spreadsheet reads "
                     "it in the system's code page\n",
                     report.shown_path);
    }
    std::string sheet;
    // The mark is for a spreadsheet; a terminal would show it as a character.
    if (form.byte_order_mark && all_utf8 && !report.to_terminal) {
        sheet += UTF8_BYTE_ORDER_MARK;
    }
    append_sheet_cells(sheet, form.header, SHEET_COLUMNS, form.separator);
    std::string name;
    for (const WeaponRecord& record : records) {
        ++report.record;
        name.clear();
        NameFaults faults{};
        append_record_name(name, record, NAME_AS_CELL, report.to_terminal, faults);
        report_name_faults(report, faults);
        // Only a name that converts back is looked at, since the others have been reported
        // already. This notice leaves `problems_found` alone, so it does not change the exit
        // status.
        const char* reading = name_converts_back(faults) ? spreadsheet_reading(name) : nullptr;
        if (reading != nullptr) {
            std::fprintf(stderr,
                         "%s: record %lu: a spreadsheet would read the name %s as %s; import the Name "
                         "column as Text\n",
                         report.shown_path, report.record,
                         quoted_text(reinterpret_cast<const unsigned char*>(name.data()), name.size(), false).c_str(),
                         reading);
        }
        append_sheet_row(sheet, name, record, form.separator);
        // Written between rows, so a piece holds whole rows and may pass SHEET_PIECE_SIZE by part
        // of one.
        if (sheet.size() >= SHEET_PIECE_SIZE) {
            bool written = write_out(out, sheet);
            sheet.clear();
            if (!written) {
                std::fclose(file);
                return end_dump_output(out, report.problems_found ? EXIT_PROBLEMS : EXIT_CLEAN);
            }
        }
    }
    // Sends the rest, which for a table without records is just the header row. The result is not
    // needed, because end_dump_output asks about failures again.
    write_out(out, sheet);
    return end_dump(file, input, report, part_bytes, out);
}

// The separator that --csv=SEP names: one byte that cannot start a
// number or a quoted cell, or "tab".
char csv_separator(const char* named)
{
    // No value means plain --csv or no --csv at all, so the check for '\0' in companion_main
    // cannot fail without a named separator.
    if (named == nullptr) {
        return CSV_SEPARATOR;
    }
    if (std::strcmp(named, "tab") == 0) {
        return TSV_SEPARATOR;
    }
    // `--csv=;` passes; `--csv=` and `--csv=;;` do not. The second byte is read only when the
    // first is not the end of the text.
    bool one_byte = named[0] != '\0' && named[1] == '\0';
    bool usable = one_byte && named[0] != '"' && named[0] != '\r' && named[0] != '\n' &&
                  !(named[0] >= '0' && named[0] <= '9') && named[0] != '-' && named[0] != '+' &&
                  static_cast<unsigned char>(named[0]) < 0x80;
    return usable ? named[0] : '\0';
}

} // namespace

int companion_main(int argc, char** argv)
{
    ProgramOption options[DUMP_OPTION_COUNT] = {
        {"-o", OPTION_WITH_VALUE},
        {"--csv", OPTION_OPTIONAL_VALUE},
        {"--tsv"},
        {"--header", OPTION_WITH_VALUE},
        {"--no-bom"},
    };
    Companion companion{PROGRAM, "weapon.dat", USAGE};
    companion.options = options;
    companion.option_count = DUMP_OPTION_COUNT;
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    std::FILE* file = open_named_file(argc, argv, companion, &path, &exit_status);
    // Null is not always a failure: after -h or --version the status is EXIT_CLEAN.
    if (file == nullptr) {
        return exit_status;
    }
    bool as_sheet = options[OPTION_CSV].given || options[OPTION_TSV].given;
    // --tsv takes precedence here just to fill the form; giving both options is refused below.
    SheetForm form{options[OPTION_TSV].given ? TSV_SEPARATOR : csv_separator(options[OPTION_CSV].value),
                   !options[OPTION_NO_BOM].given,
                   {}};
    const char* wrong = nullptr;
    // The input is already open, so each way out from here to the dump must close it. Only the
    // first fault found is told.
    if (options[OPTION_CSV].given && options[OPTION_TSV].given) {
        wrong = "--csv and --tsv go apart";
    } else if (!as_sheet && (options[OPTION_HEADER].given || options[OPTION_NO_BOM].given)) {
        wrong = "--header and --no-bom go with --csv or --tsv";
    } else if (form.separator == '\0') {
        wrong = "the separator of --csv=SEP is one character, not a digit, a sign or a quote, or \"tab\"";
    }
    if (wrong != nullptr) {
        std::fclose(file);
        return usage_error(PROGRAM, USAGE, wrong);
    }
    for (std::size_t column = 0; column < SHEET_COLUMNS; ++column) {
        form.header[column] = default_header_cell(column);
    }
    if (options[OPTION_HEADER].given && !read_header_row(PROGRAM, options[OPTION_HEADER].value, form.header)) {
        std::fclose(file);
        return EXIT_TROUBLE;
    }

    // The output is opened last, once the options and the header row have proved usable, so a
    // wrong command line does not touch OUT.
    const char* out_path = options[OPTION_OUTPUT].value;
    bool to_file = out_path != nullptr && std::strcmp(out_path, "-") != 0;
    // `out.shown` points into this string, as `report.shown_path` does into `shown_path`; both
    // must live until the dump has ended.
    const std::string shown_out = to_file ? escaped_text(out_path) : std::string();
    static OutputFile output_file;
    DumpOutput out{stdout, nullptr, shown_out.c_str()};
    if (to_file) {
        // Called before open_output, so that it is in effect for the whole time the output is
        // open.
        catch_ending_signals();
        // Cleared so that a failure which sets no errno is not explained by an older one.
        errno = 0;
        if (!open_output(out_path, file, TEXT_UNIT, output_file)) {
            std::fprintf(stderr, "%s: error opening %s: %s\n", PROGRAM, shown_out.c_str(),
                         open_output_failure(output_file, errno));
            std::fclose(file);
            return EXIT_TROUBLE;
        }
        out = DumpOutput{output_file.stream, &output_file, shown_out.c_str()};
    }

    static FileByteSource input;
    attach_file_byte_source(input, file);
    const std::string shown_path = escaped_text(path);
    // With -o to a file, `to_terminal` is false even if standard output is a terminal, since the
    // dump does not go there.
    DumpReport report{shown_path.c_str(), 0, false, !to_file && output_is_terminal()};
    return as_sheet ? dump_sheet(file, input, report, form, out) : dump_table(file, input, report, out);
}
