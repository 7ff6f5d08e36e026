/*
 * Builds the text of a sheet by appending to a string of the caller's: names and header cells pass
 * through one quoting rule, values are written bare, and a line feed closes each row.
 */
#include "sheet_writing.h"

#include <algorithm>
#include <charconv>

namespace {

// Room for the digits of any int and its sign.
constexpr std::size_t NUMBER_SIZE = 16;

// Depends on the separator in use: a comma calls for quotes in a CSV but not in a TSV.
bool needs_quotes(std::string_view cell, char separator)
{
    return std::any_of(cell.begin(), cell.end(), [separator](char byte) {
        return byte == separator || byte == '"' || byte == '\n' || byte == '\r';
    });
}

} // namespace

std::string default_header_cell(std::size_t column)
{
    return column == 0 ? std::string("Name") : "Value " + std::to_string(column);
}

void append_sheet_cell(std::string& out, std::string_view cell, char separator)
{
    if (!needs_quotes(cell, separator)) {
        out += cell;
        return;
    }
    out += '"';
    for (char byte : cell) {
        // Doubling goes with the outer quotes, so a"b is written as "a""b".
        if (byte == '"') {
            out += '"';
        }
        out += byte;
    }
    out += '"';
}

void append_sheet_row(std::string& out, std::string_view name_cell, const WeaponRecord& record, char separator)
{
    append_sheet_cell(out, name_cell, separator);
    for (std::int16_t value : record.values) {
        out += separator;
        char digits[NUMBER_SIZE];
        auto written = std::to_chars(digits, digits + sizeof digits, value);
        // to_chars writes no zero byte, so the end it returns gives the length. The longest value,
        // "-32768", is well within the buffer.
        out.append(digits, written.ptr);
    }
    out += '\n';
}

void append_sheet_cells(std::string& out, const std::string* cells, std::size_t count, char separator)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += separator;
        }
        append_sheet_cell(out, cells[i], separator);
    }
    out += '\n';
}
