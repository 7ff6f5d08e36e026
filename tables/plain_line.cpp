#include "plain_line.h"

#include "byte_source.h"
#include "weapon_record.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(WEAPONS_PLAIN_LINE_SCALAR)
#include <emmintrin.h>
#endif
#if defined(WEAPONS_PLAIN_LINE_AVX512)
#include "line_scan.h"

#include <immintrin.h>
#endif

namespace {

bool starts_a_name(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_';
}

bool ends_a_plain_name(unsigned char byte)
{
    return byte != '"' && byte != '\'' && byte != ':';
}

bool is_digit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

std::size_t scalar_plain_line_length(const unsigned char* line, const unsigned char* end)
{
    const unsigned char* at = line;
    while (at<end&& * at> ' ' && *at < 0x7F && *at != ',' && *at != ';') {
        ++at;
    }
    auto name_length = static_cast<std::size_t>(at - line);
    if (name_length == 0 || name_length > NAME_MAX_LENGTH || !ends_a_plain_name(at[-1])) {
        return 0;
    }
    for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
        if (at < end && *at == '\t') {
            ++at;
        } else {
            const unsigned char* gap = at;
            while (at < end && *at == ' ') {
                ++at;
            }
            if (at == gap) {
                return 0;
            }
        }
        if (at < end && (*at == '-' || *at == '+')) {
            ++at;
        }
        const unsigned char* digits = at;
        while (at < end && is_digit(*at) && at - digits <= PLAIN_NUMBER_DIGITS) {
            ++at;
        }
        if (at == digits || at - digits > PLAIN_NUMBER_DIGITS) {
            return 0;
        }
    }
    if (at < end && *at == '\r') {
        ++at;
    }
    return at < end && *at == '\n' ? static_cast<std::size_t>(at + 1 - line) : 0;
}

#if defined(__SSE2__) && !defined(WEAPONS_PLAIN_LINE_SCALAR)

// The bytes read at once: as many as a ByteSource has behind a line feed,
// which a line of a name and eleven values fits in; its first half is
// read alone first, which most lines fit in.
constexpr int WINDOW = 128;
constexpr int HALF = 64;
constexpr int VECTOR = 16;
static_assert(WINDOW <= SCAN_SLACK, "the window may reach past a short line's line feed");

__extension__ using WholeWindow = unsigned __int128;

// Bit i stands for byte i of the window, or of its first half.
template <typename Mask> struct ByteMasks {
    Mask feed;
    Mask carriage_return;
    Mask space;
    Mask tab;
    Mask digit;
    Mask sign;
    Mask name; // printable ASCII but the comma and the semicolon
};

ByteMasks<std::uint64_t> half_masks_of(const unsigned char* half)
{
    ByteMasks<std::uint64_t> masks{};
    const __m128i zero_digit = _mm_set1_epi8('0');
    for (int vector = 0; vector < HALF / VECTOR; ++vector) {
        __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + static_cast<std::ptrdiff_t>(VECTOR) * vector));
        auto equal = [&](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
        auto bits = [&](__m128i matches) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches))) << (VECTOR * vector);
        };
        __m128i from_zero = _mm_sub_epi8(bytes, zero_digit);
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
        // Signed bytes: those of 0x80 and above are below 0x21.
        __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
        masks.feed |= bits(equal('\n'));
        masks.carriage_return |= bits(equal('\r'));
        masks.space |= bits(equal(' '));
        masks.tab |= bits(equal('\t'));
        masks.digit |= bits(digit);
        masks.sign |= bits(_mm_or_si128(equal('-'), equal('+')));
        masks.name |= bits(_mm_andnot_si128(_mm_or_si128(equal(','), equal(';')), printable));
    }
    return masks;
}

#if defined(WEAPONS_PLAIN_LINE_AVX512)

// The same masks from one 64-byte register, where the CPU has the line
// scan's AVX-512 path: a fifth of the instructions.
__attribute__((target("avx512f,avx512bw"))) ByteMasks<std::uint64_t> half_masks_avx512(const unsigned char* half)
{
    __m512i bytes = _mm512_loadu_si512(half);
    ByteMasks<std::uint64_t> masks{};
    masks.feed = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    masks.carriage_return = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    masks.space = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    masks.tab = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\t'));
    masks.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    masks.sign =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'));
    // Printable ASCII, 0x21 to 0x7E, but the comma and the semicolon.
    std::uint64_t printable =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(0x21)), _mm512_set1_epi8(0x7E - 0x21));
    masks.name = printable & ~(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(',')) |
                               _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(';')));
    return masks;
}

const bool AVX512_MASKS_AVAILABLE = scan_path_available(SCAN_PATH_AVX512);

#endif

ByteMasks<WholeWindow> joined(const ByteMasks<std::uint64_t>& first, const ByteMasks<std::uint64_t>& second)
{
    auto join = [](std::uint64_t low, std::uint64_t high) { return low | static_cast<WholeWindow>(high) << HALF; };
    return {join(first.feed, second.feed),   join(first.carriage_return, second.carriage_return),
            join(first.space, second.space), join(first.tab, second.tab),
            join(first.digit, second.digit), join(first.sign, second.sign),
            join(first.name, second.name)};
}

int lowest_bit(std::uint64_t mask)
{
    return std::countr_zero(mask);
}

int lowest_bit(WholeWindow mask)
{
    auto low = static_cast<std::uint64_t>(mask);
    return low != 0 ? std::countr_zero(low) : HALF + std::countr_zero(static_cast<std::uint64_t>(mask >> HALF));
}

// Counted in the register: the programs are built for any x86-64, which
// may have no instruction for it.
int bit_count(std::uint64_t mask)
{
    std::uint64_t pairs = mask - ((mask >> 1U) & 0x5555555555555555U);
    std::uint64_t nibbles = (pairs & 0x3333333333333333U) + ((pairs >> 2U) & 0x3333333333333333U);
    std::uint64_t bytes = (nibbles + (nibbles >> 4U)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<int>((bytes * 0x0101010101010101U) >> 56U);
}

int bit_count(WholeWindow mask)
{
    return bit_count(static_cast<std::uint64_t>(mask)) + bit_count(static_cast<std::uint64_t>(mask >> HALF));
}

// The values of the rule, from the window's byte `name_length`, where the
// name's gap starts, to the line feed that lies in the masks.
template <typename Mask> bool are_plain_values(const ByteMasks<Mask>& masks, int name_length)
{
    auto below = [](int bit) { return (Mask{1} << bit) - 1; };
    int feed = lowest_bit(masks.feed);
    int body_end = feed > 0 && ((masks.carriage_return >> (feed - 1)) & 1U) != 0 ? feed - 1 : feed;
    Mask gaps = (masks.space | masks.tab) & below(body_end);
    Mask body = below(body_end) & ~below(name_length);
    Mask digits = masks.digit & body;
    Mask signs = masks.sign & body;
    Mask tabs = masks.tab & body;
    if ((body & ~(gaps | digits | signs)) != 0) {
        return false;
    }
    Mask starts = digits & ~(digits << 1U);
    Mask ends = digits & ~(digits >> 1U);
    Mask line_end = Mask{1} << body_end;
    Mask five_digits = digits & (digits << 1U) & (digits << 2U) & (digits << 3U) & (digits << 4U);
    static_assert(PLAIN_NUMBER_DIGITS == 4, "five digits in a row are too many");
    return bit_count(starts) == static_cast<int>(VALUE_COUNT) && ((starts >> 1U) & ~(gaps | signs)) == 0 &&
           ((signs << 1U) & ~digits) == 0 && ((signs >> 1U) & ~gaps) == 0 && ((ends << 1U) & ~(gaps | line_end)) == 0 &&
           (ends & (line_end >> 1U)) != 0 && five_digits == 0 && (((tabs << 1U) | (tabs >> 1U)) & gaps) == 0;
}

// True when the window's first bytes are a plain name: `name_length`,
// where the first gap starts, is then set.
template <typename Mask>
bool is_plain_name(const unsigned char* line, const ByteMasks<Mask>& masks, Mask before, int& name_length)
{
    Mask gaps = (masks.space | masks.tab) & before;
    if (gaps == 0) {
        return false;
    }
    name_length = lowest_bit(gaps);
    Mask name = (Mask{1} << name_length) - 1;
    return static_cast<std::size_t>(name_length) <= NAME_MAX_LENGTH && (name & ~masks.name) == 0 &&
           ends_a_plain_name(line[name_length - 1]);
}

// The rule of the header on the masks, for a line whose line feed lies in
// them: the line's length, or 0 when it is not plain.
template <typename Mask> int plain_window_length(const unsigned char* line, const ByteMasks<Mask>& masks)
{
    // Only bytes before the line feed, or a carriage return before it,
    // may be the name's gap; a gap after them is no line's.
    int feed = lowest_bit(masks.feed);
    int body_end = feed > 0 && ((masks.carriage_return >> (feed - 1)) & 1U) != 0 ? feed - 1 : feed;
    int name_length = 0;
    return is_plain_name(line, masks, (Mask{1} << body_end) - 1, name_length) && are_plain_values(masks, name_length)
               ? feed + 1
               : 0;
}

#if defined(WEAPONS_PLAIN_LINE_AVX512)

// The same rule where the CPU has the line scan's AVX-512 path: the
// masks from one register a half, and the rule on them compiled for that
// CPU too, which counts bits in one instruction. The length of a plain
// line, 0 for another, -1 when the window holds no line feed.
__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2"), flatten)) int plain_window_avx512(const unsigned char* line)
{
    ByteMasks<std::uint64_t> first = half_masks_avx512(line);
    if (first.feed != 0) {
        return plain_window_length(line, first);
    }
    // A longer line's values are read from the end of its name, which lies
    // in the first half when the line is plain: most lines' values fit in
    // one register from there.
    int name_length = 0;
    if (!is_plain_name(line, first, ~std::uint64_t{0}, name_length)) {
        return 0;
    }
    ByteMasks<std::uint64_t> values = half_masks_avx512(line + name_length);
    if (values.feed != 0) {
        return are_plain_values(values, 0) ? name_length + lowest_bit(values.feed) + 1 : 0;
    }
    ByteMasks<std::uint64_t> second = half_masks_avx512(line + HALF);
    if (second.feed != 0) {
        return plain_window_length(line, joined(first, second));
    }
    return -1;
}

// Plain lines one after another, in one loop compiled for that CPU, so
// that the masks' constants are made once for them all.
__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2"), flatten)) std::size_t
plain_lines_avx512(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                   std::size_t most)
{
    std::size_t lines = 0;
    while (lines < most && line < whole_lines_end && starts_a_name(*line)) {
        int length = plain_window_avx512(line);
        std::size_t taken = length >= 0 ? static_cast<std::size_t>(length) : scalar_plain_line_length(line, end);
        if (taken == 0) {
            break;
        }
        line += taken;
        ++lines;
    }
    return lines;
}

#endif

#endif

} // namespace

std::size_t plain_line_length(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                              PlainLineForm form)
{
    if (line == end || !starts_a_name(*line)) {
        return 0;
    }
#if defined(__SSE2__) && !defined(WEAPONS_PLAIN_LINE_SCALAR)
#if defined(WEAPONS_PLAIN_LINE_AVX512)
    if (AVX512_MASKS_AVAILABLE && (form == PLAIN_LINE_FASTEST || form == PLAIN_LINE_AVX512) && line < whole_lines_end) {
        int length = plain_window_avx512(line);
        if (length >= 0) {
            return static_cast<std::size_t>(length);
        }
        return scalar_plain_line_length(line, end);
    }
#endif
    if (form != PLAIN_LINE_BYTES && line < whole_lines_end) {
        ByteMasks<std::uint64_t> first = half_masks_of(line);
        if (first.feed != 0) {
            return static_cast<std::size_t>(plain_window_length(line, first));
        }
        ByteMasks<std::uint64_t> second = half_masks_of(line + HALF);
        if (second.feed != 0) {
            return static_cast<std::size_t>(plain_window_length(line, joined(first, second)));
        }
    }
#else
    (void)whole_lines_end;
    (void)form;
#endif
    return scalar_plain_line_length(line, end);
}

bool is_plain_line(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                   PlainLineForm form)
{
    return plain_line_length(line, end, whole_lines_end, form) != 0;
}

std::size_t count_plain_lines(const unsigned char* line, const unsigned char* end, const unsigned char* whole_lines_end,
                              std::size_t most, PlainLineForm form)
{
#if defined(WEAPONS_PLAIN_LINE_AVX512)
    if (AVX512_MASKS_AVAILABLE && (form == PLAIN_LINE_FASTEST || form == PLAIN_LINE_AVX512)) {
        return plain_lines_avx512(line, end, whole_lines_end, most);
    }
#endif
    std::size_t lines = 0;
    while (lines < most && line < whole_lines_end) {
        std::size_t length = plain_line_length(line, end, whole_lines_end, form);
        if (length == 0) {
            break;
        }
        line += length;
        ++lines;
    }
    return lines;
}
