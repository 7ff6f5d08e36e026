// What the two scans of a line (line_scan.cpp, whole_line_scan.cpp) ask
// of a byte. Internal to record/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Long runs of white space and long names are skipped a word of the
// machine at a time. Each test below gives the top bit of each byte of a
// word that has some property, exactly, and no other bit. A skip passes
// only whole words all of whose bytes have it and reads the bytes of the
// last part word one by one, so the byte order does not matter to it.
inline constexpr std::size_t WORD_BYTES = 8;
inline constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ULL;
inline constexpr std::uint64_t TOP_BITS = 0x8080808080808080ULL;
inline constexpr std::uint64_t LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FULL;

inline std::uint64_t load_word(const unsigned char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Bytes whose low seven bits are at least `low`, which must be 1 to 0x7F:
// adding 0x80 - low carries into the top bit exactly then, and never out
// of the byte, since seven bits and that sum stay below 0x100. (The usual
// test for a zero byte, word - EVERY_BYTE, borrows across bytes and may
// flag a byte beside a real one.)
inline std::uint64_t low_seven_at_least(std::uint64_t word, unsigned low)
{
    return ((word & LOW_SEVEN_BITS) + EVERY_BYTE * (0x80U - low)) & TOP_BITS;
}

inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte)
{
    std::uint64_t differs = word ^ (EVERY_BYTE * byte);
    return ~(((differs & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | differs | LOW_SEVEN_BITS);
}

// 0x09 to 0x0D: the tab, the line feed, and the blanks 0x0B to 0x0D.
inline std::uint64_t tab_to_return(std::uint64_t word)
{
    return low_seven_at_least(word, 0x09) & ~low_seven_at_least(word, 0x0E) & ~word & TOP_BITS;
}

// White space within a line: 0x09, 0x0B, 0x0C, 0x0D and 0x20.
inline std::uint64_t blank_bytes(std::uint64_t word)
{
    return (tab_to_return(word) & ~bytes_equal(word, '\n')) | bytes_equal(word, ' ');
}

// The bytes that end a word: white space, the line feed, a zero byte.
inline std::uint64_t word_end_bytes(std::uint64_t word)
{
    return tab_to_return(word) | bytes_equal(word, ' ') | bytes_equal(word, 0);
}

} // namespace scan_bytes
