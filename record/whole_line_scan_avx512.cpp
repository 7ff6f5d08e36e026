#include "whole_line_scan.h"

#include "line_feed_index.h"
#include "value_masks.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Compiled for x86-64 with AVX-512 target attributes on its functions, so
// that the rest of the build runs on any x86-64; the path is called only
// where the CPU has every extension named in AVX512.

// GCC 12 takes the vectors that the AVX-512 intrinsics leave undefined on
// purpose, as the lanes a mask drops, for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2"

namespace {

static_assert(std::size_t{2} * MASK_WINDOW <= SCAN_SLACK, "both windows may lie past the line feed");
static_assert(INDEX_CHUNK == MASK_WINDOW);
// Values 1 to 8 take a vector, a 64-bit lane each; 9 to 11 another.
constexpr unsigned WIDE_LANES = 8;
static_assert(WIDE_LANES + 4 == VALUE_COUNT + 1);
// The eleven values' bytes, stored with one masked store.
constexpr unsigned VALUE_BYTES = VALUE_COUNT * VALUE_SIZE;

__attribute__((target(AVX512), always_inline)) inline __m512i load_window(const unsigned char* at)
{
    return _mm512_loadu_si512(at);
}

__attribute__((target(AVX512), always_inline)) inline __m512i repeated(char byte)
{
    return _mm512_set1_epi8(byte);
}

// Bits 0 to count - 1, for count up to 64.
__attribute__((target(AVX512), always_inline)) inline std::uint64_t first_bits(unsigned count)
{
    return _bzhi_u64(~std::uint64_t{0}, count);
}

// Byte b of a lane-by-lane vector: b / 8 + first, the value its lane
// serves, counted from `first`.
template <int FIRST> __attribute__((target(AVX512), always_inline)) inline __m512i lane_values()
{
    return _mm512_set_epi64(
        0x0707070707070707LL + FIRST * 0x0101010101010101LL, 0x0606060606060606LL + FIRST * 0x0101010101010101LL,
        0x0505050505050505LL + FIRST * 0x0101010101010101LL, 0x0404040404040404LL + FIRST * 0x0101010101010101LL,
        0x0303030303030303LL + FIRST * 0x0101010101010101LL, 0x0202020202020202LL + FIRST * 0x0101010101010101LL,
        0x0101010101010101LL + FIRST * 0x0101010101010101LL, FIRST * 0x0101010101010101LL);
}

// A line's fields, once the stages found it plain.
struct PlainLine {
    __m512i name_window; // from the line's start
    unsigned name_length;
    unsigned values_end; // the byte that ends the eleventh value, from the name's end
    __m256i values;      // the eleven values' 16 bits each, in order, in bytes 0 to 21
};

// The values of the lanes of one vector, from the window `values`: the
// digits of lane j run from digit_starts' byte j to ends' byte j, both
// lined up a byte a value and spread over the lane's 8 bytes (`lanes`).
// `negative` has a bit for each lane whose value had a '-'.
__attribute__((target(AVX512), always_inline)) inline __m512i
lane_values_of(__m512i values, __m512i lanes, __m512i digit_starts, __m512i ends, __mmask8 negative)
{
    // Byte k of a lane takes the window's byte k - 8 from its value's
    // end: the last digit goes to byte 7, and the bytes before the first
    // digit, ahead of the value's word, become zeros, leading ones.
    const __m512i from_end =
        _mm512_set_epi8(-1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8,
                        -1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8,
                        -1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8);
    __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(lanes, ends), from_end);
    __mmask64 digits = _mm512_cmpge_epi8_mask(at, _mm512_permutexvar_epi8(lanes, digit_starts));
    __m512i digit = _mm512_maskz_sub_epi8(digits, _mm512_permutexvar_epi8(at, values), repeated('0'));
    // Pairs of digits, then groups of four, then the two groups of a lane.
    __m512i pairs = _mm512_maddubs_epi16(digit, _mm512_set1_epi16(0x010A));
    __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    __m512i value = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)), _mm512_srli_epi64(fours, 32));
    // Two's complement where the word had a '-', as the scan wraps.
    return _mm512_mask_sub_epi64(value, negative, _mm512_setzero_si512(), value);
}

// As lane_values_of, for the four lanes of a 256-bit vector.
__attribute__((target(AVX512), always_inline)) inline __m256i
four_lane_values_of(__m512i values, __m256i lanes, __m256i digit_starts, __m256i ends, __mmask8 negative)
{
    const __m256i from_end = _mm256_set_epi8(-1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8, -1, -2, -3,
                                             -4, -5, -6, -7, -8, -1, -2, -3, -4, -5, -6, -7, -8);
    __m256i at = _mm256_add_epi8(_mm256_permutexvar_epi8(lanes, ends), from_end);
    __mmask32 digits = _mm256_cmpge_epi8_mask(at, _mm256_permutexvar_epi8(lanes, digit_starts));
    // The window's 64 bytes take a 512-bit permutation; its upper half is not used.
    __m256i gathered = _mm512_castsi512_si256(_mm512_permutexvar_epi8(_mm512_castsi256_si512(at), values));
    __m256i digit = _mm256_maskz_sub_epi8(digits, gathered, _mm256_set1_epi8('0'));
    __m256i pairs = _mm256_maddubs_epi16(digit, _mm256_set1_epi16(0x010A));
    __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    __m256i value = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(fours, 32));
    return _mm256_mask_sub_epi64(value, negative, _mm256_setzero_si256(), value);
}

// The vector stages for the line at `line`; false, for the scalar path,
// on any line that they cannot vouch for (whole_line_scan.h).
__attribute__((target(AVX512), always_inline)) inline bool read_plain_line(const unsigned char* line, PlainLine& plain)
{
    plain.name_window = load_window(line);
    plain.name_length = plain_name_length(_mm512_cmple_epu8_mask(plain.name_window, repeated(' ')), line);
    if (plain.name_length == 0) {
        return false;
    }
    __m512i values = load_window(line + plain.name_length);
    std::uint64_t low = _mm512_cmple_epu8_mask(values, repeated(' '));
    std::uint64_t separator =
        _mm512_cmpeq_epi8_mask(values, repeated(' ')) | _mm512_cmpeq_epi8_mask(values, repeated('\t'));
    std::uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(values, repeated('0')), repeated(9));
    std::uint64_t minus = _mm512_cmpeq_epi8_mask(values, repeated('-'));
    std::uint64_t sign = minus | _mm512_cmpeq_epi8_mask(values, repeated('+'));

    // The window starts at the byte that ends the name, which is low: every
    // word there has a start and, within the window or not, an end, the
    // low byte after it. The eleventh end, if any, ends the values.
    std::uint64_t word = ~low;
    std::uint64_t starts = word & ~(word << 1U);
    std::uint64_t ends = low & (word << 1U);
    std::uint64_t eleventh_end = _pdep_u64(std::uint64_t{1} << (VALUE_COUNT - 1), ends);
    if (eleventh_end == 0) {
        return false;
    }
    std::uint64_t span = eleventh_end - 1;
    plain.values_end = lowest_bit(eleventh_end);
    std::uint64_t leading_signs = sign & starts & span;
    // Bit i of `nine` is set where bytes i to i + 8 are all in a word: a
    // value word of more than eight bytes, which starts inside the span.
    std::uint64_t two = word & (word >> 1U);
    std::uint64_t four = two & (two >> 2U);
    std::uint64_t nine = four & (four >> 4U) & (word >> 8U);
    if (((low & ~separator) & span) != 0 || (word & span & ~digit & ~leading_signs) != 0 ||
        (leading_signs & ~(digit >> 1U)) != 0 || (nine & span) != 0) {
        return false;
    }

    // Each value's first digit and its end, a byte a value: within the
    // span every word is one run of digits, after a sign or not.
    const __m512i byte_numbers =
        _mm512_set_epi64(0x3F3E3D3C3B3A3938LL, 0x3736353433323130LL, 0x2F2E2D2C2B2A2928LL, 0x2726252423222120LL,
                         0x1F1E1D1C1B1A1918LL, 0x1716151413121110LL, 0x0F0E0D0C0B0A0908LL, 0x0706050403020100LL);
    __m512i digit_starts = _mm512_maskz_compress_epi8(digit & ~(digit << 1U) & span, byte_numbers);
    __m512i value_ends = _mm512_maskz_compress_epi8(ends, byte_numbers);
    auto negative = static_cast<unsigned>(_pext_u64(minus, starts));
    __m512i wide = lane_values_of(values, lane_values<0>(), digit_starts, value_ends, static_cast<__mmask8>(negative));
    __m256i narrow = four_lane_values_of(values, _mm512_castsi512_si256(lane_values<WIDE_LANES>()),
                                         _mm512_castsi512_si256(digit_starts), _mm512_castsi512_si256(value_ends),
                                         static_cast<__mmask8>(negative >> WIDE_LANES));
    plain.values =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm512_cvtepi64_epi16(wide)), _mm256_cvtepi64_epi16(narrow), 1);
    return true;
}

// The name field `name` with the line's name in it: bytes below the
// name's length from the line, underscores as spaces when `spaced`, a zero
// byte after them, and the rest as `name` had them.
__attribute__((target(AVX512), always_inline)) inline __m512i with_name(__m512i name, const PlainLine& plain,
                                                                        bool spaced)
{
    __m512i bytes = plain.name_window;
    if (spaced) {
        bytes = _mm512_mask_mov_epi8(bytes, _mm512_cmpeq_epi8_mask(bytes, repeated('_')), repeated(' '));
    }
    return _mm512_mask_mov_epi8(name, first_bits(plain.name_length + 1),
                                _mm512_maskz_mov_epi8(first_bits(plain.name_length), bytes));
}

// The record's name and values to `out`, laid out as encode_weapon_record
// lays them: the name's vector fills the first 64 bytes, and the values,
// stored after it, overwrite what lay past the name field.
__attribute__((target(AVX512), always_inline)) inline void store_record(__m512i name, __m256i values,
                                                                        unsigned char* out)
{
    static_assert(MASK_WINDOW <= RECORD_SIZE && NAME_FIELD_SIZE + VALUE_BYTES == RECORD_SIZE);
    _mm512_storeu_si512(out, name);
    _mm256_mask_storeu_epi8(out + NAME_FIELD_SIZE, first_bits(VALUE_BYTES), values);
}

// The carried record held in `name` and `values` to `record`, and back.
__attribute__((target(AVX512), always_inline)) inline void to_record(__m512i name, __m256i values, WeaponRecord& record)
{
    _mm512_mask_storeu_epi8(record.name, first_bits(NAME_FIELD_SIZE), name);
    _mm256_mask_storeu_epi8(record.values, first_bits(VALUE_BYTES), values);
}

__attribute__((target(AVX512), always_inline)) inline void from_record(const WeaponRecord& record, __m512i& name,
                                                                       __m256i& values)
{
    name = _mm512_maskz_loadu_epi8(first_bits(NAME_FIELD_SIZE), record.name);
    values = _mm256_maskz_loadu_epi8(first_bits(VALUE_BYTES), record.values);
}

// The line-feed index of the stretch that starts at `from`. It ends before
// a long line, one with two chunks in a row that hold no line feed: its own
// scan finds where it ends, which the index would read all of first.
__attribute__((target(AVX512), always_inline)) inline void
index_stretch(LineFeedIndex& index, const unsigned char* from, const unsigned char* lines_end)
{
    index.count = 0;
    for (const unsigned char* chunk = from; chunk < lines_end && index.count < STRETCH_LINE_FEEDS;
         chunk += INDEX_CHUNK) {
        std::uint64_t found = _mm512_cmpeq_epi8_mask(load_window(chunk), repeated('\n'));
        if (found == 0) {
            // The line feed before lines_end lies past this chunk, so the
            // next one may be read.
            if (_mm512_cmpeq_epi8_mask(load_window(chunk + INDEX_CHUNK), repeated('\n')) == 0) {
                return;
            }
            continue;
        }
        index_chunk(index, chunk, before_lines_end(found, chunk, lines_end));
    }
}

// The parse of one line: its record, from `name` and `values`, the record
// carried over, to `out`, and to `name` and `values`. Returns where the
// line's scan stopped, at or before its line feed.
__attribute__((target(AVX512), always_inline)) inline const unsigned char*
convert_line(const unsigned char* line, __m512i& name, __m256i& values, WeaponRecord& record, unsigned char* out)
{
    PlainLine plain;
    if (read_plain_line(line, plain)) {
        name = with_name(name, plain, true);
        values = plain.values;
        store_record(name, values, out);
        return line + plain.name_length + plain.values_end;
    }
    to_record(name, values, record);
    const unsigned char* stop = whole_line_to_block_scalar(line, record, out);
    from_record(record, name, values);
    return stop;
}

} // namespace

__attribute__((target(AVX512))) int whole_line_scan_avx512(const unsigned char* next, WeaponRecord& record,
                                                           const unsigned char*& stop, bool spaced)
{
    PlainLine plain;
    if (!read_plain_line(next, plain)) {
        return SCAN_NOT_ON_THIS_PATH;
    }
    __m512i name = _mm512_maskz_loadu_epi8(first_bits(NAME_FIELD_SIZE), record.name);
    to_record(with_name(name, plain, spaced), plain.values, record);
    stop = next + plain.name_length + plain.values_end;
    return static_cast<int>(1 + VALUE_COUNT);
}

__attribute__((target(AVX512))) std::size_t whole_lines_avx512(const unsigned char*& next,
                                                               const unsigned char* lines_end, WeaponRecord& record,
                                                               unsigned char* out, std::size_t room)
{
    LineFeedIndex index;
    __m512i name;
    __m256i values;
    from_record(record, name, values);
    std::size_t written = 0;
    const unsigned char* line = next;
    while (line < lines_end && written < room) {
        index_stretch(index, line, lines_end);
        if (index.count == 0) {
            // A long line: its line feed is found from where its scan stopped.
            const unsigned char* stop = convert_line(line, name, values, record, out);
            out += RECORD_SIZE;
            ++written;
            line = 1 + (*stop == '\n' ? stop
                                      : static_cast<const unsigned char*>(
                                            std::memchr(stop, '\n', static_cast<std::size_t>(lines_end - stop))));
            continue;
        }
        std::size_t lines = index.count < room - written ? index.count : room - written;
        for (std::size_t i = 0; i < lines; ++i) {
            convert_line(line, name, values, record, out);
            out += RECORD_SIZE;
            line = index.line_feeds[i] + 1;
        }
        written += lines;
    }
    to_record(name, values, record);
    next = line;
    return written;
}

bool whole_line_scan_avx512_available()
{
    // As for AVX2: the choice of path may run before libgcc's constructor.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
}
