// A sheet as a spreadsheet saves it, read into rows of cells.
//
// What is taken:
// - UTF-8 with or without a byte-order mark; UTF-16, little- or
//   big-endian, with its mark (Excel's "Unicode text"), turned into UTF-8
//   (an unpaired surrogate as WTF-8, so that no unit is lost); any other
//   bytes as they are.
// - Comma, semicolon or tab between cells: Excel's "sep=;" first line
//   says which, or the first rows do (see detect_sheet_separator).
// - Cells between double quotes, a quote inside doubled, line breaks
//   inside; spaces around the quotes are no part of the cell.
// - CRLF, LF or CR at the end of a row, and a last row with or without one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SheetCell {
    std::string text;
    bool quoted;     // it stood between double quotes
    bool line_break; // it holds a line break
    bool unclosed;   // its opening quote is never closed: it runs to the end of the file
};

struct SheetRow {
    unsigned long line; // the line of the file it starts on, from 1
    std::vector<SheetCell> cells;
};

enum SheetEncoding {
    SHEET_PLAIN_BYTES, // UTF-8 without a mark, or any other bytes
    SHEET_UTF8_MARKED,
    SHEET_UTF16_LE,
    SHEET_UTF16_BE,
};

enum SheetRefusal {
    SHEET_READ = 0,
    SHEET_IS_ZIP = 1,     // a workbook (.xlsx, .ods), not a CSV or TSV
    SHEET_HALF_UTF16 = 2, // UTF-16 with an odd number of bytes
};

struct Sheet {
    SheetEncoding encoding;
    char separator;
    bool separator_line; // the first line was Excel's "sep=X", which is no row
    std::vector<SheetRow> rows;
};

// Separators a sheet's rows are told apart by, detected or forced.
inline constexpr std::string_view SHEET_SEPARATORS = ",;\t";

// Turns `bytes` into the UTF-8 text of the sheet, without its mark.
SheetRefusal decode_sheet_text(std::string& bytes, SheetEncoding* encoding);

// The separator of `text`: the X of a first line "sep=X", with
// `*separator_line` set; otherwise whichever of comma, semicolon and tab
// the first rows hold most of outside quotes (on a tie tab, then
// semicolon); a comma when they hold none.
char detect_sheet_separator(std::string_view text, bool* separator_line);

// Splits `text` into rows; the first row is on line `first_line`.
std::vector<SheetRow> split_sheet_rows(std::string_view text, char separator, unsigned long first_line);

// All of the above: `separator` 0 detects it.
SheetRefusal read_sheet(std::string bytes, char separator, Sheet& sheet);
