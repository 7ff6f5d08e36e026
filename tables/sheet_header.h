// The header row of an earlier sheet, whose column names a program takes
// over (dump_weapons --header, diff_weapons --columns).
#pragma once

#include "sheet_writing.h"

#include <string>

// Fills `header` from the first row of the CSV or TSV at `path`: as many
// of its first SHEET_COLUMNS cells as it has, the rest left as they are.
// False, told on standard error after "`program`: ", when the file cannot
// be read or holds no row.
bool read_header_row(const char* program, const char* path, std::string* header);
