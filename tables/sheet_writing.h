// A weapon table as a sheet: CSV or TSV, as spreadsheets open them.
//
// One row a line: the name as the game shows it, then the eleven values.
// A cell that holds the separator, a double quote or a line break is put
// between double quotes, its quotes doubled (RFC 4180, for TSV as well);
// no cell is padded. Lines end in a line feed.
#pragma once

#include "table_text.h"
#include "weapon_record.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char CSV_SEPARATOR = ',';
inline constexpr char TSV_SEPARATOR = '\t';

// Tells a spreadsheet that the sheet is UTF-8, which Excel on Windows
// otherwise reads in the system's code page.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A row of a sheet: the name and the eleven values.
inline constexpr std::size_t SHEET_COLUMNS = 1 + VALUE_COUNT;

// The header's cell for `column`, 0 to SHEET_COLUMNS - 1: "Name",
// "Value 1" to "Value 11".
std::string default_header_cell(std::size_t column);

// Appends `cell`, quoted when it must be.
void append_sheet_cell(std::string& out, std::string_view cell, char separator);

// Appends a record's row with its line end: `name_cell`, the name as
// append_record_name's NAME_AS_CELL gives it, then the record's values.
void append_sheet_row(std::string& out, std::string_view name_cell, const WeaponRecord& record, char separator);

// Appends a row of `cells` with its line end.
void append_sheet_cells(std::string& out, const std::string* cells, std::size_t count, char separator);
