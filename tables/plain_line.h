// A line that no check of check_weapons can find fault with, told apart
// without the explaining scan, so that a table of such lines is checked
// at about the speed at which it is converted.
//
// A plain line is a name of printable ASCII (0x21 to 0x7E) that starts
// with a letter or an underscore, holds no comma or semicolon, is at most
// NAME_MAX_LENGTH bytes and does not end in a quote or a colon; then eleven
// numbers, each an optional sign and at most PLAIN_NUMBER_DIGITS digits,
// each after a gap of spaces or of one tab; then the line feed, a carriage
// return before it allowed. Anything else, a comment after the eleventh
// value too, is for the explaining scan to tell.
#pragma once

#include <cstddef>

// A number of at most this many digits lies within -32768..32767.
inline constexpr int PLAIN_NUMBER_DIGITS = 4;

// How a line is told apart. Every form gives the same answer, and the
// tests hold them to it; the programs use the fastest.
enum PlainLineForm {
    PLAIN_LINE_FASTEST = 0,
    PLAIN_LINE_BYTES = 1,  // byte by byte, on any CPU
    PLAIN_LINE_SSE2 = 2,   // masks of 16-byte vectors, on x86-64; else byte by byte
    PLAIN_LINE_AVX512 = 3, // masks of one 64-byte register where the line scan's AVX-512 path runs; else as SSE2
};

// True when the line at `line` is plain and its line feed lies before
// `end`. When `line` lies before `whole_lines_end` (see ByteSource), its
// first 128 bytes are read at once, whatever its length.
bool is_plain_line(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                   PlainLineForm form = PLAIN_LINE_FASTEST);

// The same, telling the plain line's length, its line feed taken in, or 0
// for a line that is not plain.
std::size_t plain_line_length(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                              PlainLineForm form = PLAIN_LINE_FASTEST);

// How many plain lines follow one another from `line`, up to `most`, each
// starting before `whole_lines_end`.
std::size_t count_plain_lines(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                              std::size_t most, PlainLineForm form = PLAIN_LINE_FASTEST);
