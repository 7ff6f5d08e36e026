// The page's table of a sheet: each row of the sheet as import_weapons
// reads it (tables/sheet_reading.h), its name as the game would show the
// record's and its eleven value cells as they stand, so that a row the
// import refuses shows the very cell it tells of. All by the one rule of
// escaped_text.h.
#pragma once

#include <cstdio>

// The cells of a row that the page shows: the name and eleven values.
inline constexpr int SHEET_ROW_TEXTS = 12;

// Reads the sheet from `sheet` and writes, for each row, the line of the
// file it starts on, as a 32-bit little-endian number, to `lines`, and
// its SHEET_ROW_TEXTS texts one after another to `texts`, where each ends
// (a 32-bit little-endian offset into `texts`) to `text_ends`; a cell the
// row lacks is empty. The empty rows after the last weapon, which a
// spreadsheet adds and the import leaves out, are no rows. Returns the
// number of rows, or -1 when the sheet cannot be read or a write failed.
long write_sheet_rows(std::FILE* sheet, std::FILE* lines, std::FILE* texts, std::FILE* text_ends);
