// The vector paths' first stage, once the line's bytes are bitmasks: one
// bit a byte of a 64-byte window, bit 0 its first byte. Which vectors made
// the masks does not matter here. Internal to record/.
#pragma once

#include "scan_bytes.h"
#include "weapon_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Bytes per window, one for each bit of a mask.
inline constexpr unsigned MASK_WINDOW = 64;
static_assert(MASK_WINDOW == 8 * sizeof(std::uint64_t));

// The masks of the values' window, which starts at the byte that ends the name.
struct ValueMasks {
    std::uint64_t low;       // 0x20 or less: where words end
    std::uint64_t separator; // space or tab, the separators of a plain line
    std::uint64_t digit;
    std::uint64_t sign;
};

// Where a plain line's values lie in their window: the start of each, the
// last repeated to fill a vector's spare lane, and where the last one ends.
struct ValuePlaces {
    unsigned starts[VALUE_COUNT + 1];
    unsigned end;
};

// MASK_WINDOW when no bit is set.
inline unsigned lowest_bit(std::uint64_t mask)
{
    return static_cast<unsigned>(std::countr_zero(mask));
}

inline std::uint64_t below(unsigned bit)
{
    return bit >= MASK_WINDOW ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1;
}

// The length of the name that starts the line, from the low bytes of the
// name's window; 0 when the line is the scalar path's. The name ends at its
// first byte of 0x20 or less, which must be white space or the end of the
// text: leading blanks, a blank line, a control byte in the name, a name
// to cut or one that runs past the window are not for the vector paths.
inline unsigned plain_name_length(std::uint64_t head_low, const unsigned char* line)
{
    if ((head_low & 1U) != 0 || head_low == 0) {
        return 0;
    }
    unsigned length = lowest_bit(head_low);
    return length > NAME_MAX_LENGTH || scan_bytes::BYTE_CLASSES[line[length]] == 0 ? 0 : length;
}

// Finds the eleven values of a plain line in `masks`: eleven words, the
// last ending inside the window with the byte that ends it seen; only
// spaces and tabs between them; each a number, with a sign only as its
// first byte and followed by a digit, every other byte a digit, no word
// longer than eight bytes. False, for the scalar path, for any other line.
inline bool find_plain_values(const ValueMasks& masks, ValuePlaces& places)
{
    std::uint64_t word = ~masks.low;
    std::uint64_t starts = word & ~(word << 1U) & ~(std::uint64_t{1} << (MASK_WINDOW - 1));
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        // MASK_WINDOW once the words have run out.
        places.starts[i] = lowest_bit(starts);
        starts &= starts - 1;
    }
    unsigned last = places.starts[VALUE_COUNT - 1];
    places.starts[VALUE_COUNT] = last;
    if (last == MASK_WINDOW) {
        return false;
    }
    std::uint64_t ends_after_last = masks.low & ~below(last);
    if (ends_after_last == 0) {
        return false;
    }
    places.end = lowest_bit(ends_after_last);

    std::uint64_t span = below(places.end);
    std::uint64_t value_bytes = word & span;
    std::uint64_t leading_signs = masks.sign & word & ~(word << 1U) & span;
    // Bit i of `two` is set where bytes i and i + 1 are both in a word,
    // of `four` where bytes i to i + 3 are, and of `nine` where bytes i to
    // i + 8 are: where a word of more than eight bytes is under way. A
    // value word that long starts inside the span, so `nine & span` finds
    // it; words past the span (a comment) are not looked at.
    std::uint64_t two = word & (word >> 1U);
    std::uint64_t four = two & (two >> 2U);
    std::uint64_t nine = four & (four >> 4U) & (word >> 8U);
    return ((masks.low & ~masks.separator) & span) == 0 && (value_bytes & ~masks.digit & ~leading_signs) == 0 &&
           (leading_signs & ~(masks.digit >> 1U)) == 0 && (nine & span) == 0;
}

// The bytes that end the words of a window that starts at a low byte, as
// the values' window does at the byte that ends the name: every word in it
// has a start, and an end where the low byte after it lies in the window.
inline std::uint64_t word_ends(std::uint64_t low)
{
    return low & (~low << 1U);
}

// As find_plain_values, for a path that finds the values' ends itself:
// whether the line is plain, its eleventh value ending at `end`, the
// eleventh of word_ends, or MASK_WINDOW where there are fewer.
inline bool plain_values_end_at(const ValueMasks& masks, unsigned end)
{
    if (end == MASK_WINDOW) {
        return false;
    }
    std::uint64_t word = ~masks.low;
    std::uint64_t span = below(end);
    std::uint64_t leading_signs = masks.sign & word & ~(word << 1U) & span;
    // As in find_plain_values: a word of more than eight bytes.
    std::uint64_t two = word & (word >> 1U);
    std::uint64_t four = two & (two >> 2U);
    std::uint64_t nine = four & (four >> 4U) & (word >> 8U);
    return ((masks.low & ~masks.separator) & span) == 0 && (word & span & ~masks.digit & ~leading_signs) == 0 &&
           (leading_signs & ~(masks.digit >> 1U)) == 0 && (nine & span) == 0;
}

// The eight bytes at `at`, as one number for a vector's lane.
inline long long eight_bytes_at(const unsigned char* at)
{
    long long bytes = 0;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}
