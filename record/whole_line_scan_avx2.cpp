#include "whole_line_scan.h"

#include "value_masks.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Compiled for x86-64 with AVX2 target attributes on its functions, so
// that the rest of the build runs on any x86-64; whole_line_scan_avx2()
// is called only where the CPU has AVX2. They take BMI1 and BMI2 too,
// which every CPU with AVX2 has beside it (and which is asked all the
// same): the eleven values' ends come out of their mask one after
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
// A vector's lane for a value: the longest plain value word.
constexpr unsigned VALUE_WORD_BYTES = 8;

// Short of vector registers in the block loop, GCC builds a repeated byte
// again from a general register at each use, three instructions; hiding
// the vector's value from it with an empty asm makes it keep the vector,
// or spill it and read it as an operand.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i repeated(char byte)
{
    __m256i bytes = _mm256_set1_epi8(byte);
    asm("" : "+x"(bytes));
    return bytes;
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
// eight bytes that end with its value's last digit: its digits are the
// lane's last run of digit bytes, which its sign, the white space before
// it, or the lane's start ends. Returns the values, wrapped and signed,
// in the lanes' low halves.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i four_values_at_ends(__m256i words)
{
    // '0' to '9' become 0 to 9; every other byte is above 9.
    __m256i digits = _mm256_sub_epi8(words, repeated('0'));
    __m256i others = _mm256_cmpeq_epi8(_mm256_max_epu8(digits, repeated(10)), digits);
    // Every byte up to the lane's last non-digit, the lane taken as a
    // number: its top set byte copied into every byte below it.
    others = _mm256_or_si256(others, _mm256_srli_epi64(others, 8));
    others = _mm256_or_si256(others, _mm256_srli_epi64(others, 16));
    others = _mm256_or_si256(others, _mm256_srli_epi64(others, 32));
    digits = _mm256_andnot_si256(others, digits);
    // A lane is positive, all ones, unless its last non-digit is a '-'.
    // (The lane's last byte is a digit, so the top byte of the shifted
    // mask, which is zero, does not matter.)
    __m256i minus_before = _mm256_andnot_si256(_mm256_srli_epi64(others, 8), _mm256_cmpeq_epi8(words, repeated('-')));
    __m256i positive = _mm256_cmpeq_epi64(minus_before, _mm256_setzero_si256());
    // Pairs of digits, then groups of four, then the two groups of a lane.
    __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    __m256i value = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(fours, 32));
    // all ones - ~value is value; 0 - value its two's complement, as the scan wraps.
    return _mm256_sub_epi64(positive, _mm256_xor_si256(value, positive));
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

// The eight bytes at each of `first` to `fourth`, one a 64-bit lane,
// loaded straight into the vector.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i four_lanes_at(const unsigned char* first,
                                                                                     const unsigned char* second,
                                                                                     const unsigned char* third,
                                                                                     const unsigned char* fourth)
{
    __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    low = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(second)));
    __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(third));
    high = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(high), reinterpret_cast<const double*>(fourth)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The first four values' lanes, as four_values_at_ends takes them, for a
// line whose first value ends within VALUE_WORD_BYTES of its start: the
// eight bytes before such an end lie partly before the line, and are read
// from a copy of the line's start behind bytes that no digit ends. `ends`
// are the values' ends from the name's end, `name_length` bytes in.
__attribute__((target("avx2,bmi,bmi2"))) __m256i words_before_line_start(const unsigned char* line,
                                                                         unsigned name_length, const unsigned* ends)
{
    unsigned char head[2 * VALUE_WORD_BYTES] = {};
    std::memcpy(head + VALUE_WORD_BYTES, line, VALUE_WORD_BYTES);
    long long words[4];
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned end = name_length + ends[i];
        words[i] = eight_bytes_at(end < VALUE_WORD_BYTES ? head + end : line + end - VALUE_WORD_BYTES);
    }
    return _mm256_set_epi64x(words[3], words[2], words[1], words[0]);
}

// A line's fields, once the stages found it plain.
struct PlainLine {
    __m256i name_chunks[2]; // the name's window, from the line's start
    unsigned name_length;
    unsigned values_end; // the byte that ends the eleventh value, from the name's end
    __m128i values;      // values 1 to 8, 16 bits each
    __m128i last_values; // values 9 to 11, in its bytes 0 to 5
};

// The vector stages for the line at `line`; false, for the scalar path,
// on any line that they cannot vouch for (whole_line_scan.h).
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline bool read_plain_line(const unsigned char* line,
                                                                                    PlainLine& plain)
{
    plain.name_chunks[0] = load_chunk(line);
    plain.name_chunks[1] = load_chunk(line + CHUNK);
    // Most names end in the first chunk, whose low bytes then say where.
    auto head_low = static_cast<std::uint32_t>(_mm256_movemask_epi8(low_bytes(plain.name_chunks[0])));
    plain.name_length = plain_name_length(
        head_low != 0 ? head_low : window_bits(low_bytes(plain.name_chunks[0]), low_bytes(plain.name_chunks[1])), line);
    if (plain.name_length == 0) {
        return false;
    }
    const unsigned char* values = line + plain.name_length;
    ValueMasks masks = classify_values(values);
    // Each value is read from the eight bytes before its end, whether or
    // not the line turns out plain; past the eleventh end, the window's
    // end, MASK_WINDOW, stands in.
    std::uint64_t ends = word_ends(masks.low);
    unsigned value_ends[VALUE_COUNT + 1];
    __m128i parsed[VALUE_GROUPS];
    for (std::size_t group = 0; group < VALUE_GROUPS; ++group) {
        unsigned* at = value_ends + 4 * group;
        // Each group's ends as its lanes are loaded, the last repeated.
        for (std::size_t i = 0; i < 4; ++i) {
            at[i] = 4 * group + i < VALUE_COUNT ? lowest_bit(ends) : at[i - 1];
            ends &= ends - 1;
        }
        // The eight bytes before each of four values' ends, one a lane.
        __m256i words = group == 0 && plain.name_length + at[0] < VALUE_WORD_BYTES
                            ? words_before_line_start(line, plain.name_length, at)
                            : four_lanes_at(values + at[0] - VALUE_WORD_BYTES, values + at[1] - VALUE_WORD_BYTES,
                                            values + at[2] - VALUE_WORD_BYTES, values + at[3] - VALUE_WORD_BYTES);
        parsed[group] = low_sixteen_bits(four_values_at_ends(words));
    }
    if (!plain_values_end_at(masks, value_ends[VALUE_COUNT - 1])) {
        return false;
    }
    plain.values = _mm_unpacklo_epi64(parsed[0], parsed[1]);
    plain.last_values = parsed[2];
    plain.values_end = value_ends[VALUE_COUNT - 1];
    return true;
}

// The stored name `name`, one chunk of the name field, with the line's
// name in it: bytes below the name's length from the line's chunk
// `bytes`, underscores as spaces when `spaced`, a zero byte at the
// length, and the rest as they were. `first` is the chunk's first byte's
// place in the field.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline __m256i
with_name_chunk(__m256i name, __m256i bytes, unsigned length, unsigned first, bool spaced)
{
    if (spaced) {
        bytes = _mm256_blendv_epi8(bytes, repeated(' '), _mm256_cmpeq_epi8(bytes, repeated('_')));
    }
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    // Places in the chunk, from -32 to 31, against the length, from 1 to
    // 50, compare as signed bytes.
    __m256i limit = _mm256_set1_epi8(static_cast<char>(static_cast<int>(length) - static_cast<int>(first)));
    __m256i from_line = _mm256_cmpgt_epi8(limit, index);
    __m256i written = _mm256_or_si256(from_line, _mm256_cmpeq_epi8(limit, index));
    return _mm256_blendv_epi8(name, _mm256_and_si256(bytes, from_line), written);
}

// The record's name, a chunk at a time.
struct NameField {
    __m256i chunks[2];
};

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void with_name(NameField& name, const PlainLine& plain,
                                                                              bool spaced)
{
    name.chunks[0] = with_name_chunk(name.chunks[0], plain.name_chunks[0], plain.name_length, 0, spaced);
    if (plain.name_length >= CHUNK) {
        name.chunks[1] = with_name_chunk(name.chunks[1], plain.name_chunks[1], plain.name_length, CHUNK, spaced);
    }
}

// The eleven values of `plain` to the 22 bytes at `out`: values 1 to 8,
// then 8 to 11 in one store of eight bytes that ends at the last.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void store_values(__m128i values, __m128i last_values,
                                                                                 unsigned char* out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 7 * VALUE_SIZE), _mm_alignr_epi8(last_values, values, 14));
}

// The record's stored form at `out`, as encode_weapon_record lays it out:
// the name's two chunks fill the first 64 bytes, and the values, stored
// after them, overwrite what lay past the name field.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void
store_record(const NameField& name, __m128i values, __m128i last_values, unsigned char* out)
{
    static_assert(std::size_t{2} * CHUNK <= RECORD_SIZE && NAME_FIELD_SIZE + VALUE_COUNT * VALUE_SIZE == RECORD_SIZE);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), name.chunks[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + CHUNK), name.chunks[1]);
    store_values(values, last_values, out + NAME_FIELD_SIZE);
}

// The block form's carried record, held in vectors, to `record` and back.
struct CarriedRecord {
    NameField name;
    __m128i values;
    __m128i last_values;
};

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void to_record(const CarriedRecord& carried,
                                                                              WeaponRecord& record)
{
    unsigned char bytes[RECORD_SIZE + CHUNK];
    store_record(carried.name, carried.values, carried.last_values, bytes);
    decode_weapon_record(bytes, record);
}

__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline void from_record(const WeaponRecord& record,
                                                                                CarriedRecord& carried)
{
    // Room for the last 16-byte load, at value 9.
    unsigned char bytes[RECORD_SIZE + CHUNK] = {};
    encode_weapon_record(record, bytes);
    carried.name.chunks[0] = load_chunk(bytes);
    carried.name.chunks[1] = load_chunk(bytes + CHUNK);
    carried.values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + NAME_FIELD_SIZE));
    // Values 9 to 11 from bytes 16 to 21 of the values.
    carried.last_values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + NAME_FIELD_SIZE + 16));
}

} // namespace

__attribute__((target("avx2,bmi,bmi2"))) int whole_line_scan_avx2(const unsigned char* next, WeaponRecord& record,
                                                                  const unsigned char*& stop, bool spaced)
{
    PlainLine plain;
    if (!read_plain_line(next, plain)) {
        return SCAN_NOT_ON_THIS_PATH;
    }
    // The line is well formed: only now is the record touched.
    store_name(next, plain.name_length, record, spaced);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record.values), plain.values);
    auto nine_and_ten = static_cast<std::uint32_t>(_mm_cvtsi128_si32(plain.last_values));
    std::memcpy(record.values + 8, &nine_and_ten, sizeof nine_and_ten);
    record.values[10] = static_cast<std::int16_t>(_mm_extract_epi16(plain.last_values, 2));
    stop = next + plain.name_length + plain.values_end;
    return static_cast<int>(1 + VALUE_COUNT);
}

__attribute__((target("avx2,bmi,bmi2"))) std::size_t whole_lines_avx2(const unsigned char*& next,
                                                                      const unsigned char* lines_end,
                                                                      WeaponRecord& record, unsigned char* out,
                                                                      std::size_t room)
{
    CarriedRecord carried;
    from_record(record, carried);
    const unsigned char* line = next;
    std::size_t written = 0;
    for (; line < lines_end && written < room; ++written, out += RECORD_SIZE) {
        PlainLine plain;
        const unsigned char* stop = nullptr;
        if (read_plain_line(line, plain)) {
            with_name(carried.name, plain, true);
            carried.values = plain.values;
            carried.last_values = plain.last_values;
            store_record(carried.name, carried.values, carried.last_values, out);
            stop = line + plain.name_length + plain.values_end;
        } else {
            to_record(carried, record);
            stop = whole_line_to_block_scalar(line, record, out);
            from_record(record, carried);
        }
        line = 1 + (*stop == '\n' ? stop
                                  : static_cast<const unsigned char*>(
                                        std::memchr(stop, '\n', static_cast<std::size_t>(lines_end - stop))));
    }
    to_record(carried, record);
    next = line;
    return written;
}

bool whole_line_scan_avx2_available()
{
    // libgcc looks at the CPU in a constructor of its own; a caller that
    // may run before it, as the scan's choice of path does, asks first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
}
