// What the two scans of a line (line_scan.cpp, whole_line_scan.cpp) ask
// of a byte. Internal to record/.
#pragma once

#include <array>
#include <cstddef>

namespace scan_bytes {

// Whether a byte is white space or ends a line's text, looked up in one
// table for both questions, since the scan asks them of nearly every byte.
// Every byte that is neither is text; digits are told by comparison.
enum ByteClass : unsigned char {
    BLANK = 1,    // white space within a line
    LINE_END = 2, // the line feed, or a zero byte, which ends the line's text
};

inline constexpr std::array<unsigned char, 256> BYTE_CLASSES = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char byte : {0x09, 0x0B, 0x0C, 0x0D, 0x20}) {
        classes[byte] = BLANK;
    }
    classes['\n'] = LINE_END;
    classes[0] = LINE_END;
    return classes;
}();

// The input's end is no byte, so it is neither blank nor a digit.
inline bool is_digit(int byte)
{
    return static_cast<unsigned>(byte - '0') < 10U;
}

inline bool is_blank(int byte)
{
    return byte >= 0 && BYTE_CLASSES[static_cast<std::size_t>(byte)] == BLANK;
}

inline bool is_blank(unsigned char byte)
{
    return BYTE_CLASSES[byte] == BLANK;
}

inline bool ends_word(unsigned char byte)
{
    return (BYTE_CLASSES[byte] & (BLANK | LINE_END)) != 0;
}

} // namespace scan_bytes
