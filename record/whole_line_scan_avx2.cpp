#include "whole_line_scan.h"

#include "value_masks.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Compiled for x86-64 with AVX2 target attributes on its functions, so
// that the rest of the build runs on any x86-64; whole_line_scan_avx2()
// is called only where the CPU has AVX2. They take BMI1 and BMI2 too,
// which every CPU with AVX2 has beside it (and which is asked all the
// same): the eleven values' starts come out of their mask one after
// another, a bit-finding and a bit-clearing instruction each.

namespace {

// Two chunks make a mask's window: the name's, then the values'. A real
// table's name and its eleven values each fit; a line whose do not takes
// the scalar path.
constexpr unsigned CHUNK = 32;
static_assert(2 * CHUNK == MASK_WINDOW);
static_assert(std::size_t{2} * MASK_WINDOW <= SCAN_SLACK, "both windows may lie past the line feed");
constexpr unsigned VALUE_GROUPS = 3; // four values a vector
static_assert(std::size_t{4} * VALUE_GROUPS == VALUE_COUNT + 1);

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i repeated(char byte)
{
    return _mm256_set1_epi8(byte);
}

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i load_chunk(const unsigned char* at)
{
    // Unaligned load of 32 bytes of the line.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Bytes equal to min(bytes, limit): those at most `limit`, unsigned.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i at_most(__m256i bytes, __m256i limit)
{
    return _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, limit), bytes);
}

// One bit a byte of the window, from each byte's top bit in two chunks.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline std::uint64_t window_bits(__m256i low, __m256i high)
{
    auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return low_bits | (static_cast<std::uint64_t>(high_bits) << CHUNK);
}

// Bytes of 0x20 or less: white space, line ends, and the rare control
// byte, which the scan counts as text. Every word ends at one of them.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i low_bytes(__m256i bytes)
{
    return at_most(bytes, repeated(' '));
}

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline ValueMasks classify_values(const unsigned char* window)
{
    __m256i first = load_chunk(window);
    __m256i second = load_chunk(window + CHUNK);
    ValueMasks masks{};
    masks.low = window_bits(low_bytes(first), low_bytes(second));
    // Spaces and tabs.
    masks.separator = window_bits(
        _mm256_or_si256(_mm256_cmpeq_epi8(first, repeated(' ')), _mm256_cmpeq_epi8(first, repeated('\t'))),
        _mm256_or_si256(_mm256_cmpeq_epi8(second, repeated(' ')), _mm256_cmpeq_epi8(second, repeated('\t'))));
    // '0' to '9': at most 9 once '0' is taken away.
    masks.digit = window_bits(at_most(_mm256_sub_epi8(first, repeated('0')), repeated(9)),
                              at_most(_mm256_sub_epi8(second, repeated('0')), repeated(9)));
    masks.sign = window_bits(
        _mm256_or_si256(_mm256_cmpeq_epi8(first, repeated('-')), _mm256_cmpeq_epi8(first, repeated('+'))),
        _mm256_or_si256(_mm256_cmpeq_epi8(second, repeated('-')), _mm256_cmpeq_epi8(second, repeated('+'))));
    return masks;
}

// Four values at once, one in each 64-bit lane of `words`, each lane the
// eight bytes that start at its value's word: an optional sign, then its
// digits, then whatever follows. Returns the values, wrapped and signed,
// in the lanes' low halves.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i four_values(__m256i words)
{
    const __m256i first_byte = _mm256_set1_epi64x(0xFF);
    // A lane whose word starts with '-' is negative: all ones.
    __m256i minuses = _mm256_cmpeq_epi8(words, repeated('-'));
    __m256i negative = _mm256_cmpeq_epi64(_mm256_and_si256(minuses, first_byte), first_byte);
    // Signs become '0', a leading zero: a word holds one only as its first byte.
    __m256i signs = _mm256_or_si256(minuses, _mm256_cmpeq_epi8(words, repeated('+')));
    words = _mm256_blendv_epi8(words, repeated('0'), signs);
    // '0' to '9' become 0 to 9; every other byte is above 9.
    __m256i digits = _mm256_sub_epi8(words, repeated('0'));
    __m256i digit = at_most(digits, repeated(9));
    // From the first non-digit on, every byte of the lane is dropped: the
    // digits are the lane's prefix of digit bytes.
    __m256i prefix = digit;
    prefix = _mm256_and_si256(prefix, _mm256_or_si256(_mm256_slli_epi64(prefix, 8), first_byte));
    prefix = _mm256_and_si256(prefix, _mm256_or_si256(_mm256_slli_epi64(prefix, 16), _mm256_set1_epi64x(0xFFFF)));
    prefix = _mm256_and_si256(prefix, _mm256_or_si256(_mm256_slli_epi64(prefix, 32), _mm256_set1_epi64x(0xFFFFFFFF)));
    digits = _mm256_and_si256(prefix, digits);
    // The number of digits in each lane: the sum of a one for each.
    __m256i count = _mm256_sad_epu8(_mm256_and_si256(prefix, repeated(1)), _mm256_setzero_si256());
    // The digits to the top of the lane, zero bytes before them as leading zeros.
    __m256i shift = _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(8), count), 3);
    digits = _mm256_sllv_epi64(digits, shift);
    // Pairs of digits, then groups of four, then the two groups of a lane.
    __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    __m256i value = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(fours, 32));
    // Negated where the word had a '-': two's complement, as the scan wraps.
    return _mm256_sub_epi64(_mm256_xor_si256(value, negative), negative);
}

// The low 16 bits of each lane of `values`, the four side by side.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m128i low_sixteen_bits(__m256i values)
{
    // Bytes 0 and 1 of each lane to the front of its 128-bit half.
    const __m256i low_halves = _mm256_setr_epi8(0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 8, 9,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Then the front of the upper half beside that of the lower.
    const __m256i both_fronts = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(values, low_halves), both_fronts));
}

// Copies the name into the record, underscores as spaces when `spaced`,
// then its zero byte, and leaves every byte behind that zero as it was.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void
store_name(const unsigned char* name, std::size_t length, WeaponRecord& record, bool spaced)
{
    if (length >= CHUNK) {
        std::memcpy(record.name, name, length);
        record.name[length] = 0;
        if (spaced) {
            replace_underscores(record);
        }
        return;
    }
    __m256i bytes = load_chunk(name);
    if (spaced) {
        // Underscores replaced by spaces.
        __m256i underscores = _mm256_cmpeq_epi8(bytes, repeated('_'));
        bytes = _mm256_blendv_epi8(bytes, repeated(' '), underscores);
    }
    // Bytes below `length` from the name, the one at `length` zero, the
    // rest as the record had them.
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i limit = _mm256_set1_epi8(static_cast<char>(length));
    __m256i from_name = _mm256_cmpgt_epi8(limit, index);
    __m256i terminator = _mm256_cmpeq_epi8(limit, index);
    bytes = _mm256_andnot_si256(terminator, bytes);
    __m256i old = load_chunk(record.name);
    __m256i stored = _mm256_blendv_epi8(old, bytes, _mm256_or_si256(from_name, terminator));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(record.name), stored);
}

} // namespace

__attribute__((target("avx2,bmi,bmi2"))) int whole_line_scan_avx2(const unsigned char* next, WeaponRecord& record,
                                                                  const unsigned char*& stop, bool spaced)
{
    unsigned name_length =
        plain_name_length(window_bits(low_bytes(load_chunk(next)), low_bytes(load_chunk(next + CHUNK))), next);
    if (name_length == 0) {
        return SCAN_NOT_ON_THIS_PATH;
    }
    const unsigned char* values = next + name_length;
    ValuePlaces places{};
    if (!find_plain_values(classify_values(values), places)) {
        return SCAN_NOT_ON_THIS_PATH;
    }

    // The line is well formed: the values are read four at a time, and only
    // then is the record touched.
    __m128i parsed[VALUE_GROUPS];
    for (std::size_t group = 0; group < VALUE_GROUPS; ++group) {
        const unsigned* at = places.starts + 4 * group;
        // The eight bytes at each of four value words, one a lane.
        __m256i words = _mm256_set_epi64x(eight_bytes_at(values + at[3]), eight_bytes_at(values + at[2]),
                                          eight_bytes_at(values + at[1]), eight_bytes_at(values + at[0]));
        parsed[group] = low_sixteen_bits(four_values(words));
    }
    store_name(next, name_length, record, spaced);
    // Values 1 to 8 as one store, 9 to 11 after them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record.values), _mm_unpacklo_epi64(parsed[0], parsed[1]));
    auto nine_and_ten = static_cast<std::uint32_t>(_mm_cvtsi128_si32(parsed[2]));
    std::memcpy(record.values + 8, &nine_and_ten, sizeof nine_and_ten);
    record.values[10] = static_cast<std::int16_t>(_mm_extract_epi16(parsed[2], 2));
    stop = values + places.end;
    return static_cast<int>(1 + VALUE_COUNT);
}

bool whole_line_scan_avx2_available()
{
    // libgcc looks at the CPU in a constructor of its own; a caller that
    // may run before it, as the scan's choice of path does, asks first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
}
