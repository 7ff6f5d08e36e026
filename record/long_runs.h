// Skipping the long runs of a line (a name past the bytes kept, a run of
// white space) a vector at a time, for the exact scan's cursor: a long
// line always crosses blocks, so it is the exact scan that meets it. Each
// skips whole strides of LONG_RUN_STRIDE bytes only, and only those that
// plainly belong to the run; it stops at or before the run's end, and the
// cursor reads on from there exactly, a word and then a byte at a time.
// Where the build has no vectors (or is the scalar-only build) it skips
// nothing. Internal to record/.
#pragma once

#include <cstddef>

inline constexpr std::size_t LONG_RUN_STRIDE = 64;

// Moves past the strides in [next, end) that hold `byte` alone: a run of
// white space is nearly always all spaces or all tabs.
const unsigned char* skip_repeated_byte(const unsigned char* next, const unsigned char* end, unsigned char byte);

// Moves past the strides in [next, end) that hold no byte of 0x20 or
// below. Every byte that ends a word (white space, the line feed, a zero
// byte) is one.
const unsigned char* skip_plain_text(const unsigned char* next, const unsigned char* end);
