// What a spreadsheet and w.txt make of a cell's text.
#pragma once

#include <string_view>

enum WholeNumber {
    WHOLE_NUMBER = 0,
    NOT_A_WHOLE_NUMBER = 1, // "3.5", "1,000", "12kg", "=A1+1", "#REF!", "TRUE"
    OUT_OF_VALUE_RANGE = 2, // a whole number outside -32768..32767
};

// Reads `cell` as a value of a record: an optional sign, then decimal
// digits, with spaces around them, and within -32768..32767.
WholeNumber read_value_cell(std::string_view cell, int* value);

// `cell` without the spaces at either end.
std::string_view trimmed_cell(std::string_view cell);

// What a spreadsheet makes of a name on opening the sheet, unless its
// column is imported as Text: "a number" (007, 1e5, 50%), "a date"
// (3-4, 3/4, Jan1, 1 Jan, 12:30), "a formula" (=, +, - or @ first), "a
// truth value" (TRUE), or null when it keeps the name as text.
const char* spreadsheet_reading(std::string_view name);
