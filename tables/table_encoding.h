// What the start of a file says about how it was saved: a w.txt as text,
// or a weapon.dat, which no text is.
#pragma once

#include <cstddef>

enum TableEncoding {
    ENCODING_PLAIN,
    ENCODING_UTF8_MARK, // a UTF-8 byte-order mark, which the first name takes in
    ENCODING_UTF16,     // UTF-16, which no line of the converter's can read
    ENCODING_UTF32,     // UTF-32, the same
    ENCODING_ZIP,       // a zip archive: a spreadsheet's own file
    ENCODING_BINARY,    // zero bytes all through: no text at all
    ENCODING_JSON,      // a JSON array or object: no line of it is a weapon
};

// Zero bytes are text's exception: a table with this share of them or
// more in its first block is no text of the converter's.
inline constexpr std::size_t ZERO_SHARE_OF_BINARY = 8; // one byte in 8
// UTF-16 of mostly ASCII has its zero bytes all on one side of each pair;
// binary data has them on both.
inline constexpr std::size_t UTF16_ZERO_BIAS = 8;

// Judges the file by its first `length` bytes, at `start`.
TableEncoding table_encoding(const unsigned char* start, std::size_t length);
