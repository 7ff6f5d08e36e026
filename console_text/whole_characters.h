// Where a block of UTF-8 may be cut for the console: a pipe read can end
// inside a character, whose rest comes with the next read.
#pragma once

#include <cstddef>

// The longest UTF-8 sequence: a character past U+FFFF.
inline constexpr std::size_t LONGEST_SEQUENCE = 4;

// The length of `bytes` without a UTF-8 sequence cut short at its end,
// which is kept back for the next block; `length` itself when the last
// sequence is whole or is no UTF-8 at all.
std::size_t whole_characters_length(const char* bytes, std::size_t length);
