#include "whole_line_scan.h"

#include "value_masks.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// The AVX2 path's two stages with 128-bit vectors, for a CPU without AVX2
// and for the Windows build, which goes without the AVX2 path. Compiled
// with SSE4.1 target attributes on its functions, so that the rest of the
// build runs on any x86-64; whole_line_scan_sse41() is called only where
// the CPU has SSE4.1.

namespace {

// As on the AVX2 path: a mask for the name's window and one for the
// values' window, here from four 16-byte chunks each.
constexpr std::size_t CHUNK = 16;
static_assert(4 * CHUNK == MASK_WINDOW);
static_assert(std::size_t{2} * MASK_WINDOW <= SCAN_SLACK, "both windows may lie past the line feed");
constexpr unsigned VALUE_PAIRS = 6; // two values a vector
static_assert(std::size_t{2} * VALUE_PAIRS == VALUE_COUNT + 1);
constexpr std::size_t NAME_CHUNKS = 2; // a name shorter than this many chunks is stored by vectors

__attribute__((target("sse4.1"), always_inline)) inline __m128i repeated(char byte)
{
    return _mm_set1_epi8(byte);
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i load_chunk(const unsigned char* at)
{
    // Unaligned load of 16 bytes of the line.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bytes equal to min(bytes, limit): those at most `limit`, unsigned.
__attribute__((target("sse4.1"), always_inline)) inline __m128i at_most(__m128i bytes, __m128i limit)
{
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes);
}

// Bytes of 0x20 or less: white space, line ends, and the rare control
// byte, which the scan counts as text. Every word ends at one of them.
__attribute__((target("sse4.1"), always_inline)) inline __m128i low_bytes(__m128i bytes)
{
    return at_most(bytes, repeated(' '));
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i spaces_and_tabs(__m128i bytes)
{
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, repeated(' ')), _mm_cmpeq_epi8(bytes, repeated('\t')));
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i digits(__m128i bytes)
{
    // '0' to '9': at most 9 once '0' is taken away.
    return at_most(_mm_sub_epi8(bytes, repeated('0')), repeated(9));
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i signs(__m128i bytes)
{
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, repeated('-')), _mm_cmpeq_epi8(bytes, repeated('+')));
}

// One bit a byte of the window, from each byte's top bit in four chunks.
__attribute__((target("sse4.1"), always_inline)) inline std::uint64_t window_bits(__m128i first, __m128i second,
                                                                                  __m128i third, __m128i fourth)
{
    auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(first) | (_mm_movemask_epi8(second) << CHUNK));
    auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(third) | (_mm_movemask_epi8(fourth) << CHUNK));
    return low | (static_cast<std::uint64_t>(high) << (2 * CHUNK));
}

struct Window {
    __m128i chunks[4];
};

__attribute__((target("sse4.1"), always_inline)) inline Window load_window(const unsigned char* at)
{
    return {{load_chunk(at), load_chunk(at + CHUNK), load_chunk(at + 2 * CHUNK), load_chunk(at + 3 * CHUNK)}};
}

template <typename Class>
__attribute__((target("sse4.1"), always_inline)) inline std::uint64_t window_class(const Window& window, Class of)
{
    return window_bits(of(window.chunks[0]), of(window.chunks[1]), of(window.chunks[2]), of(window.chunks[3]));
}

// Two values at once, as the AVX2 path's four_values does four: each
// 64-bit lane the eight bytes that start at its value's word. Returns the
// values, wrapped and signed, in the lanes' low halves.
__attribute__((target("sse4.1"), always_inline)) inline __m128i two_values(__m128i words)
{
    const __m128i first_byte = _mm_set1_epi64x(0xFF);
    // A lane whose word starts with '-' is negative: all ones.
    __m128i minuses = _mm_cmpeq_epi8(words, repeated('-'));
    __m128i negative = _mm_cmpeq_epi64(_mm_and_si128(minuses, first_byte), first_byte);
    // Signs become '0', a leading zero: a word holds one only as its first byte.
    words = _mm_blendv_epi8(words, repeated('0'), signs(words));
    // '0' to '9' become 0 to 9; the digits are the lane's prefix of digit bytes.
    __m128i values = _mm_sub_epi8(words, repeated('0'));
    __m128i prefix = at_most(values, repeated(9));
    prefix = _mm_and_si128(prefix, _mm_or_si128(_mm_slli_epi64(prefix, 8), first_byte));
    prefix = _mm_and_si128(prefix, _mm_or_si128(_mm_slli_epi64(prefix, 16), _mm_set1_epi64x(0xFFFF)));
    prefix = _mm_and_si128(prefix, _mm_or_si128(_mm_slli_epi64(prefix, 32), _mm_set1_epi64x(0xFFFFFFFF)));
    values = _mm_and_si128(prefix, values);
    // How far each lane's digits move up: 8 less their number, on every byte of the lane.
    __m128i count = _mm_sad_epu8(_mm_and_si128(prefix, repeated(1)), _mm_setzero_si128());
    __m128i shift = _mm_shuffle_epi8(_mm_sub_epi64(_mm_set1_epi64x(8), count),
                                     _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    // Each byte taken from `shift` bytes below it in its lane, or zero below the lane's start.
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i in_lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    __m128i before_lane = _mm_cmpgt_epi8(shift, in_lane);
    __m128i from = _mm_or_si128(_mm_sub_epi8(index, shift), before_lane);
    values = _mm_shuffle_epi8(values, from);
    // Pairs of digits, then groups of four, then the two groups of a lane.
    __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(0x010A));
    __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    __m128i value = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)), _mm_srli_epi64(fours, 32));
    // Negated where the word had a '-': two's complement, as the scan wraps.
    return _mm_sub_epi64(_mm_xor_si128(value, negative), negative);
}

// Copies the name into the record, underscores as spaces when `spaced`,
// then its zero byte, and leaves every byte behind that zero as it was.
__attribute__((target("sse4.1"), always_inline)) inline void store_name(const unsigned char* name, std::size_t length,
                                                                        WeaponRecord& record, bool spaced)
{
    if (length >= NAME_CHUNKS * CHUNK) {
        std::memcpy(record.name, name, length);
        record.name[length] = 0;
        if (spaced) {
            replace_underscores(record);
        }
        return;
    }
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::size_t chunk = 0; chunk < NAME_CHUNKS; ++chunk) {
        __m128i bytes = load_chunk(name + chunk * CHUNK);
        if (spaced) {
            // Underscores replaced by spaces.
            bytes = _mm_blendv_epi8(bytes, repeated(' '), _mm_cmpeq_epi8(bytes, repeated('_')));
        }
        // Bytes below `length` from the name, the one at `length` zero, the
        // rest as the record had them. For the second chunk of a name
        // shorter than a chunk, the limit is negative (length - 16 wraps,
        // and a byte of -16 to -1 is left): the comparisons are signed, so
        // every index lies above it, no byte comes from the name or is the
        // zero, and the chunk keeps the record's bytes.
        __m128i limit = _mm_set1_epi8(static_cast<char>(length - chunk * CHUNK));
        __m128i from_name = _mm_cmpgt_epi8(limit, index);
        __m128i terminator = _mm_cmpeq_epi8(limit, index);
        bytes = _mm_andnot_si128(terminator, bytes);
        __m128i old = load_chunk(record.name + chunk * CHUNK);
        __m128i stored = _mm_blendv_epi8(old, bytes, _mm_or_si128(from_name, terminator));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(record.name + chunk * CHUNK), stored);
    }
}

} // namespace

__attribute__((target("sse4.1"))) int whole_line_scan_sse41(const unsigned char* next, WeaponRecord& record,
                                                            const unsigned char*& stop, bool spaced)
{
    unsigned name_length = plain_name_length(window_class(load_window(next), low_bytes), next);
    if (name_length == 0) {
        return SCAN_NOT_ON_THIS_PATH;
    }
    const unsigned char* values = next + name_length;
    Window window = load_window(values);
    ValueMasks masks{window_class(window, low_bytes), window_class(window, spaces_and_tabs),
                     window_class(window, digits), window_class(window, signs)};
    ValuePlaces places{};
    if (!find_plain_values(masks, places)) {
        return SCAN_NOT_ON_THIS_PATH;
    }

    // The values two at a time, then the record.
    std::uint32_t pairs_of_values[VALUE_PAIRS];
    for (std::size_t pair = 0; pair < VALUE_PAIRS; ++pair) {
        const unsigned* at = places.starts + 2 * pair;
        __m128i two = two_values(_mm_set_epi64x(eight_bytes_at(values + at[1]), eight_bytes_at(values + at[0])));
        // The low 16 bits of each lane, side by side.
        pairs_of_values[pair] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(
            _mm_shuffle_epi8(two, _mm_setr_epi8(0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
    }
    store_name(next, name_length, record, spaced);
    std::memcpy(record.values, pairs_of_values, VALUE_COUNT * VALUE_SIZE);
    stop = values + places.end;
    return static_cast<int>(1 + VALUE_COUNT);
}

bool whole_line_scan_sse41_available()
{
    // libgcc looks at the CPU in a constructor of its own; a caller that
    // may run before it, as the scan's choice of path does, asks first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
}
