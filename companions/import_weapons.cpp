// import_weapons: writes the w.txt whose lines convert to the records that
// the rows of a sheet, saved by a spreadsheet as CSV or TSV, say.
#include "companion.h"
#include "ending_signals.h"
#include "escaped_text.h"
#include "output_file.h"
#include "problem_kinds.h"
#include "sheet_cells.h"
#include "sheet_reading.h"
#include "sheet_writing.h"
#include "table_text.h"
#include "weapon_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the whole sheet into memory, splits it into rows, turns each row into a record and that
// record into a line of one table string, and hands the string to the output only when no row was
// at fault. import_row and read_name report through tell, which counts in the shared SheetReport.
// The main function therefore judges success by the count of mistakes, not by return values. Rows
// must be taken in sheet order, since both the table and the count of faulty rows depend on it.
constexpr const char* PROGRAM = "import_weapons";
constexpr const char* USAGE = "usage: import_weapons [-h | --help | --version] [-o FILE] [--separator SEP]\n"
                              "                      [--header | --no-header] [--drop-extra] [--empty-is-zero]\n"
                              "                      [--all] [--] SHEET\n"
                              "Writes w.txt (or FILE; \"-\" for standard output) from SHEET, a sheet that a\n"
                              "spreadsheet saved as CSV or TSV (\"-\" reads standard input): one line a row, a\n"
                              "name and eleven whole numbers, in the sheet's order. A w.txt there is replaced,\n"
                              "its comments and layout too. The separator (comma, semicolon or tab) is found\n"
                              "from the first rows unless --separator names it; a first row without numbers\n"
                              "is a header and is left out, unless --header or --no-header says. Cells after\n"
                              "the twelfth are kept after \" # \" unless --drop-extra. --empty-is-zero takes\n"
                              "an empty value cell as 0. A row that would not make its record is told, the\n"
                              "first lines of each kind of mistake (--all: every one), and nothing is written.\n"
                              "Exit status: 0 when the table is written, 1 when the sheet is refused, 2 when\n"
                              "SHEET cannot be read, the table cannot be written or the command line is wrong.\n";

// What stands between the values and the cells kept after them.
constexpr const char* NOTES_MARK = " # ";
constexpr const char* NOTES_JOINT = " | ";
constexpr const char* DEFAULT_OUTPUT = "w.txt";
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{64} * 1024;
constexpr std::size_t LETTERS = 26;
// A text file written in place keeps every byte written before a failure.
constexpr std::size_t TEXT_UNIT = 1;

// Each value is an index into the options array of companion_main, so the two lists must keep the
// same order, with IMPORT_OPTION_COUNT last as the array's size.
enum ImportOption {
    OPTION_OUTPUT,
    OPTION_SEPARATOR,
    OPTION_HEADER,
    OPTION_NO_HEADER,
    OPTION_DROP_EXTRA,
    OPTION_EMPTY_IS_ZERO,
    OPTION_ALL,
    IMPORT_OPTION_COUNT
};

// The path is borrowed: the string behind it must outlive the report. last_line_at_fault starts at
// 0 and lets several mistakes on one row count as one row at fault, which works because a row's
// mistakes are all told before the next row's.
struct SheetReport {
    const char* shown_path;
    unsigned long mistakes;
    unsigned long rows_at_fault;
    unsigned long last_line_at_fault;
    ProblemKinds kinds; // --all: every mistake told in full
};

// The spreadsheet's name of column `column`, from 1: A to Z, then AA.
std::string column_letters(std::size_t column)
{
    std::string letters;
    // The letters have no zero digit, so 1 is taken off before each remainder and division. Column
    // 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB"; column 26 gives "Z" and stops, as
    // 25 / 26 is 0.
    for (; column > 0; column = (column - 1) / LETTERS) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % LETTERS));
    }
    return letters;
}

// "column C, value 2": where a cell is, in the person's terms.
std::string cell_place(std::size_t column)
{
    std::string place = "column " + column_letters(column);
    if (column == 1) {
        return place + ", the name";
    }
    // Values are numbered from 1 behind the name, hence one less than the column. A cell past the
    // last value has only its letters.
    if (column <= SHEET_COLUMNS) {
        return place + ", value " + std::to_string(column - 1);
    }
    return place;
}

// Tells a mistake of the cell in `column`, or of the whole row when
// `of_row`.
void tell(SheetReport& report, unsigned long line, std::size_t column, const std::string& message, bool of_row = false)
{
    // Counted before anything decides on printing, so the total covers the mistakes that are only
    // condensed as well.
    ++report.mistakes;
    if (report.last_line_at_fault != line) {
        ++report.rows_at_fault;
        report.last_line_at_fault = line;
    }
    std::string told = of_row ? message : cell_place(column) + ": " + message;
    // A true result means this mistake is printed now; the others wait in report.kinds for
    // tell_counted.
    if (count_problem(report.kinds, line, told)) {
        std::fprintf(stderr, "%s:%lu:%zu: %s\n", report.shown_path, line, column, told.c_str());
    }
}

const char* plural(unsigned long count)
{
    return count == 1 ? "" : "s";
}

// Prints what tell held back, so it has to run after the last row. A range that begins and ends on
// one line shows as "7", a longer one as "7-12"; the number of rows in it is printed separately.
void tell_counted(const SheetReport& report)
{
    for (const ProblemKind& kind : report.kinds.kinds) {
        for (const CountedRange& range : kind.counted) {
            std::string lines = std::to_string(range.first_line);
            if (range.last_line != range.first_line) {
                lines += '-';
                lines += std::to_string(range.last_line);
            }
            std::fprintf(stderr, "%s:%s: the same on %lu more row%s: %s\n", report.shown_path, lines.c_str(),
                         range.lines, plural(range.lines), range.first_message.c_str());
        }
    }
}

std::string quoted(const std::string& text)
{
    // Passing false for the cut still shortens long text: quoted_text stops at QUOTE_LIMIT bytes
    // by itself, so a message cannot grow with the cell.
    return quoted_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false);
}

// A row without cells is blank too, which is what lets read_name take the first cell of a row
// unchecked. A quoted cell, even an empty one, makes the row count as filled.
bool is_blank(const SheetRow& row)
{
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const SheetCell& cell) { return !cell.quoted && trimmed_cell(cell.text).empty(); });
}

// A first row none of whose value cells holds a whole number.
bool looks_like_header(const SheetRow& row)
{
    // A blank row has no numbers either and would pass for a header below; refused here, it stays
    // among the rows and is told as a mistake.
    if (is_blank(row)) {
        return false;
    }
    for (std::size_t column = 1; column < SHEET_COLUMNS && column < row.cells.size(); ++column) {
        int value = 0;
        // A number out of range still counts as a number: a first row with 40000 in it is a weapon
        // with a mistake, not a header to skip. A row with only a name cell never gets here and is
        // taken as a header.
        if (read_value_cell(row.cells[column].text, &value) != NOT_A_WHOLE_NUMBER) {
            return false;
        }
    }
    return true;
}

struct ImportRules {
    bool drop_extra;
    bool empty_is_zero;
};

// The name cell as w.txt's word takes it: spaces outside quotes trimmed,
// and the rest as they are (the line is written with each space as an
// underscore). False, told, when it cannot be a name.
bool read_name(SheetReport& report, const SheetRow& row, WeaponRecord& record)
{
    const SheetCell& cell = row.cells[0];
    // Quotes keep the spaces at either end of a name; without them the spaces are trimmed.
    std::string name(cell.quoted ? std::string_view(cell.text) : trimmed_cell(cell.text));
    if (name.empty()) {
        tell(report, row.line, 1, "empty; every weapon needs a name");
        return false;
    }
    for (char byte : name) {
        // Where char is signed, the bytes of a letter such as "é" are negative and would fall
        // below 0x20; as unsigned they pass.
        auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F) {
            tell(report, row.line, 1,
                 quoted(name) + " holds a tab or a control character, which cannot be part of a name in w.txt");
            return false;
        }
    }
    // The length is in bytes, not characters: "Épée" counts 6 in UTF-8. The copy below has no
    // bound of its own and relies on this check.
    if (name.size() > NAME_MAX_LENGTH) {
        tell(report, row.line, 1,
             quoted(name) + " is " + std::to_string(name.size()) + " bytes long; a record keeps " +
                 std::to_string(NAME_MAX_LENGTH) + ", and the rest would be cut");
        return false;
    }
    std::memcpy(record.name, name.data(), name.size());
    record.name[name.size()] = 0;
    replace_underscores(record);
    return true;
}

// The row's line of w.txt appended to `table`, or false, told, when the row
// cannot make its record.
bool import_row(SheetReport& report, const SheetRow& row, const ImportRules& rules, std::string& table)
{
    std::size_t count = row.cells.size();
    // Only blank cells beyond the twelfth are dropped from the end, so they leave no empty notes.
    // Blank value cells stay in the count and are judged as empty, not as missing.
    while (count > SHEET_COLUMNS && trimmed_cell(row.cells[count - 1].text).empty()) {
        --count;
    }
    // Cut before the checks below, so a line break or an open quote in a dropped cell is no
    // mistake.
    if (rules.drop_extra && count > SHEET_COLUMNS) {
        count = SHEET_COLUMNS;
    }
    bool sound = true;
    for (std::size_t column = 0; column < count; ++column) {
        const SheetCell& cell = row.cells[column];
        // One mistake a cell: an unclosed quote that ran over line ends is told as the open quote
        // alone.
        if (cell.unclosed) {
            tell(report, row.line, column + 1, "its opening quote is never closed");
            sound = false;
        } else if (cell.line_break) {
            tell(report, row.line, column + 1, "the cell holds a line break, which would end the line in w.txt");
            sound = false;
        }
    }
    // Stops before the values are read, since the text of a badly quoted cell would only bring
    // further mistakes in its wake.
    if (!sound) {
        return false;
    }
    WeaponRecord record{};
    // A bad name does not end the row: its values are checked as well, so that one run tells all
    // of them.
    sound = read_name(report, row, record);
    for (std::size_t column = 1; column < SHEET_COLUMNS && column < count; ++column) {
        std::string text(trimmed_cell(row.cells[column].text));
        int value = 0;
        if (text.empty() && rules.empty_is_zero) {
            value = 0;
        } else if (text.empty()) {
            tell(report, row.line, column + 1, "the cell is empty; --empty-is-zero takes an empty cell as 0");
            sound = false;
        } else if (WholeNumber read = read_value_cell(text, &value); read == NOT_A_WHOLE_NUMBER) {
            tell(report, row.line, column + 1, quoted(text) + " is not a whole number");
            sound = false;
        } else if (read == OUT_OF_VALUE_RANGE) {
            tell(report, row.line, column + 1, quoted(text) + " lies outside -32768..32767");
            sound = false;
        }
        // After a mistake the number stored here does not matter, as the row returns false before
        // its record is used.
        record.values[column - 1] = static_cast<std::int16_t>(value);
    }
    // --empty-is-zero does not help here, because it fills cells that exist. A row of 10 cells is
    // told at column K, value 10, the first one missing.
    if (count < SHEET_COLUMNS) {
        tell(report, row.line, count + 1,
             "missing: the row ends after " + std::to_string(count) + " cell" + plural(count) +
                 "; a weapon has twelve, a name and eleven values");
        sound = false;
    }
    if (!sound) {
        return false;
    }
    NameFaults faults{};
    append_table_line(table, record, false, faults);
    // Cells 13 and 14 holding "heavy" and "old" become " # heavy | old". None of them can hold a
    // line break, as the check above refused those, so the row stays one line.
    for (std::size_t column = SHEET_COLUMNS; column < count; ++column) {
        table += column == SHEET_COLUMNS ? NOTES_MARK : NOTES_JOINT;
        table += trimmed_cell(row.cells[column].text);
    }
    table += '\n';
    return true;
}

// The sheet's bytes, or false, told, when they cannot be read.
bool read_all(std::FILE* file, const char* shown_path, std::string& bytes)
{
    static char block[READ_BLOCK_SIZE];
    std::size_t got = 0;
    // fread gives 0 both at the end and on a failure; ferror after the loop tells them apart.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    if (std::ferror(file) != 0) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, shown_path, std::strerror(errno));
        return false;
    }
    return true;
}

// Writes `table` to `path` by the careful replacement (output_file.h), or
// to standard output for "-".
int write_table(const char* path, std::FILE* sheet, const std::string& table)
{
    if (std::strcmp(path, "-") == 0) {
        std::fwrite(table.data(), 1, table.size(), stdout);
        return end_output(PROGRAM, EXIT_CLEAN);
    }
    const std::string shown = escaped_text(path);
    static OutputFile output;
    // Cleared so that a failure to open is not explained by an error left from earlier calls.
    errno = 0;
    if (!open_output(path, sheet, TEXT_UNIT, output)) {
        std::fprintf(stderr, "%s: error opening %s: %s\n", PROGRAM, shown.c_str(), open_output_failure(output, errno));
        return EXIT_TROUBLE;
    }
    bool written = std::fwrite(table.data(), 1, table.size(), output.stream) == table.size();
    // Saved at once, because abandon_output may change errno before the message is made.
    int error = errno;
    if (!written) {
        abandon_output(output);
    }
    // finish_output runs only when the whole table was written; its own failure is then read from
    // errno, while a failed write uses the saved number.
    if (!written || !finish_output(output)) {
        error = written ? errno : error;
        std::fprintf(stderr, "%s: error writing %s: %s\n", PROGRAM, shown.c_str(), std::strerror(error));
        return EXIT_TROUBLE;
    }
    return EXIT_CLEAN;
}

// The separator that --separator names: a comma, a semicolon, or a tab
// (as itself or as "tab"); 0 for any other.
char named_separator(const char* named)
{
    // The second spelling is two characters, a backslash and a t, as a shell passes them on
    // unchanged.
    if (std::strcmp(named, "tab") == 0 || std::strcmp(named, "\\t") == 0) {
        return TSV_SEPARATOR;
    }
    bool one_byte = named[0] != '\0' && named[1] == '\0';
    return one_byte && SHEET_SEPARATORS.find(named[0]) != std::string_view::npos ? named[0] : '\0';
}

// Tells why the whole sheet is refused.
int refuse_sheet(const char* shown_path, SheetRefusal refusal)
{
    if (refusal == SHEET_IS_ZIP) {
        std::fprintf(stderr,
                     "%s: a workbook (.xlsx or .ods), not a sheet saved as text: save it as CSV first (Excel: File > "
                     "Save As > CSV UTF-8; LibreOffice: File > Save As > Text CSV)\n",
                     shown_path);
    } else {
        std::fprintf(stderr, "%s: UTF-16 that ends in half a character; the file was cut short\n", shown_path);
    }
    return EXIT_PROBLEMS;
}

} // namespace

int companion_main(int argc, char** argv)
{
    catch_ending_signals();
    ProgramOption options[IMPORT_OPTION_COUNT] = {
        {"-o", OPTION_WITH_VALUE},
        {"--separator", OPTION_WITH_VALUE},
        {"--header"},
        {"--no-header"},
        {"--drop-extra"},
        {"--empty-is-zero"},
        {"--all"},
    };
    Companion companion{PROGRAM, nullptr, USAGE};
    companion.options = options;
    companion.option_count = IMPORT_OPTION_COUNT;
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    std::FILE* file = open_named_file(argc, argv, companion, &path, &exit_status);
    if (file == nullptr) {
        return exit_status;
    }
    // Zero stands both for no option and for a value that names no separator, so the test below
    // also asks whether the option was given. Only the first case reaches read_sheet.
    char separator = options[OPTION_SEPARATOR].given ? named_separator(options[OPTION_SEPARATOR].value) : '\0';
    const char* wrong = nullptr;
    if (options[OPTION_SEPARATOR].given && separator == '\0') {
        wrong = "--separator is a comma, a semicolon or tab";
    } else if (options[OPTION_HEADER].given && options[OPTION_NO_HEADER].given) {
        wrong = "--header and --no-header go apart";
    }
    // The sheet is already open when these options are judged, so this way out has to close it,
    // like those after it.
    if (wrong != nullptr) {
        std::fclose(file);
        return usage_error(PROGRAM, USAGE, wrong);
    }

    const std::string shown_path = escaped_text(path);
    std::string bytes;
    if (!read_all(file, shown_path.c_str(), bytes)) {
        std::fclose(file);
        return EXIT_TROUBLE;
    }
    Sheet sheet{};
    SheetRefusal refusal = read_sheet(std::move(bytes), separator, sheet);
    if (refusal != SHEET_READ) {
        std::fclose(file);
        return refuse_sheet(shown_path.c_str(), refusal);
    }
    std::vector<SheetRow>& rows = sheet.rows;
    // Blank rows at the end have no weapon after them and go without a word; those between weapons
    // stay and are told below.
    while (!rows.empty() && is_blank(rows.back())) {
        rows.pop_back();
    }
    std::size_t first = 0;
    // The first row is judged by its cells only when neither option was given; --header leaves it
    // out even if it holds numbers.
    bool header = options[OPTION_HEADER].given ||
                  (!options[OPTION_NO_HEADER].given && !rows.empty() && looks_like_header(rows[0]));
    if (header && !rows.empty()) {
        std::fprintf(stderr, "%s:%lu: header row, not a weapon\n", shown_path.c_str(), rows[0].line);
        first = 1;
    }

    SheetReport report{shown_path.c_str(), 0, 0, 0, ProblemKinds{options[OPTION_ALL].given, 0, {}, {}}};
    ImportRules rules{options[OPTION_DROP_EXTRA].given, options[OPTION_EMPTY_IS_ZERO].given};
    std::string table;
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (is_blank(rows[i])) {
            tell(report, rows[i].line, 1,
                 "a blank row among the weapons would be a record that repeats the one before, and would move "
                 "the weapon numbers of the game after it",
                 true);
            continue;
        }
        // The result is not needed: a false one has already raised report.mistakes. The loop goes
        // on so that every row is checked in one run.
        import_row(report, rows[i], rules, table);
    }
    // True for an empty sheet and for one with only a header. The loop has then not run, so there
    // are no mistakes to tell.
    if (first == rows.size()) {
        std::fprintf(stderr, "%s: no weapon rows; nothing written\n", shown_path.c_str());
        std::fclose(file);
        return EXIT_PROBLEMS;
    }
    // One mistake anywhere discards the whole table, since leaving out a row would shift the
    // weapons after it.
    if (report.mistakes > 0) {
        tell_counted(report);
        std::fprintf(stderr, "%s: %lu mistake%s on %lu row%s; nothing written\n", shown_path.c_str(), report.mistakes,
                     plural(report.mistakes), report.rows_at_fault, plural(report.rows_at_fault));
        std::fclose(file);
        return EXIT_PROBLEMS;
    }
    const char* output_path = options[OPTION_OUTPUT].given ? options[OPTION_OUTPUT].value : DEFAULT_OUTPUT;
    // The sheet stays open until the table is written, because write_table passes it on to
    // open_output.
    int status = write_table(output_path, file, table);
    std::fclose(file);
    return status;
}
