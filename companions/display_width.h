// How many columns a character takes on a terminal, so that dump_weapons'
// columns line up for names in any script. From a table generated once
// from Unicode's data (make_display_width_table.py beside it); no locale
// is read, so every system counts the same.
#pragma once

#include <cstdint>

// Code points `first` to `last` take `columns` columns each.
struct DisplayWidthRange {
    std::uint32_t first;
    std::uint32_t last;
    int columns;
};

// 2 for a wide or full-width character (East Asian Width W or F), 0 for a
// combining mark, an enclosing mark, a format character other than U+00AD
// SOFT HYPHEN (1, as terminals and the C library count it) or U+200B,
// else 1.
// For a character that passes whole to a terminal (see escaped_text.h).
int display_width(std::uint32_t code_point);
