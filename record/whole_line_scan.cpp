#include "whole_line_scan.h"

#include "byte_source.h"
#include "line_scan.h"
#include "scan_bytes.h"

#include <bit>
#include <cstring>

using namespace scan_bytes;

namespace {

static_assert(WORD_BYTES <= SCAN_SLACK);

// Eight digit values d0 to d7, d0 (the most significant) in the lowest
// byte, as one number.
//
// Times ten plus the word moved down a byte, byte k holds 10*dk + d(k+1):
// at most 99, so no byte carries into the next. The even bytes 0, 2, 4, 6
// now hold the two-digit numbers p0 = d0d1, p1 = d2d3, p2 = d4d5, p3 =
// d6d7 (the odd bytes are not used). BYTE_PAIRS takes bytes 0 and 4, p0 +
// p2 * 2^32, and after a shift of 16 bytes 2 and 6, p1 + p3 * 2^32. Then
//   (p0 + p2 * 2^32) * (100 + 10^6 * 2^32)
//     = 100 * p0 + (10^6 * p0 + 100 * p2) * 2^32 + 10^6 * p2 * 2^64
//   (p1 + p3 * 2^32) * (1 + 10^4 * 2^32)
//     = p1 + (10^4 * p1 + p3) * 2^32 + 10^4 * p3 * 2^64
// The 2^64 terms fall off the 64-bit product, the low halves (at most
// 9900 + 99) carry nothing into the high ones, and the high halves add up
// to 10^6 * p0 + 10^4 * p1 + 100 * p2 + p3, the eight digits' number,
// which is below 10^8 and so fits its 32 bits: shifted down, it is the
// result.
std::uint32_t eight_digits(std::uint64_t digits)
{
    constexpr std::uint64_t BYTE_PAIRS = 0x000000FF000000FFULL;
    constexpr std::uint64_t HIGH_PAIRS = 100 + (1000000ULL << 32U);
    constexpr std::uint64_t LOW_PAIRS = 1 + (10000ULL << 32U);
    digits = digits * 10 + (digits >> 8U);
    digits = (((digits & BYTE_PAIRS) * HIGH_PAIRS) + (((digits >> 16U) & BYTE_PAIRS) * LOW_PAIRS)) >> 32U;
    return static_cast<std::uint32_t>(digits);
}

// Reads the run of digits at `digit`, which is one, into `value`, wrapping
// as scan_line does; returns where the run ends.
const unsigned char* read_digits(const unsigned char* digit, std::uint32_t& value)
{
    value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word = 0;
        std::memcpy(&word, digit, sizeof word);
        // '0' to '9' become 0 to 9; every other byte gets its top bit set in
        // non_digits. Masking first keeps the addition inside each byte.
        std::uint64_t offsets = word ^ 0x3030303030303030ULL;
        std::uint64_t non_digits =
            (((offsets & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | offsets) & 0x8080808080808080ULL;
        if (non_digits != 0) {
            // Eight times the number of digits, from 8 to 56: the first byte is one.
            auto digit_bits = static_cast<unsigned>(std::countr_zero(non_digits)) & ~7U;
            // Shifting the digits to the top leaves zero bytes as leading zeros.
            value = eight_digits(offsets << (64U - digit_bits));
            return digit + digit_bits / 8U;
        }
        value = eight_digits(offsets);
        digit += WORD_BYTES;
    }
    while (is_digit(*digit)) {
        value = value * 10U + static_cast<std::uint32_t>(*digit - '0');
        ++digit;
    }
    return digit;
}

// Finds the end of the word at `next`: its first blank, line feed or zero
// byte. A word at a time, every byte below 0x21 is flagged; the first flag
// is exact, and only those bytes can end a word.
const unsigned char* find_word_end(const unsigned char* next)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (;;) {
            std::uint64_t word = 0;
            std::memcpy(&word, next, sizeof word);
            std::uint64_t low_bytes = (word - 0x2121212121212121ULL) & ~word & 0x8080808080808080ULL;
            if (low_bytes == 0) {
                next += WORD_BYTES;
                continue;
            }
            next += static_cast<unsigned>(std::countr_zero(low_bytes)) / 8U;
            if (ends_word(*next)) {
                return next;
            }
            ++next; // a control byte, which is text
        }
    }
    while (!ends_word(*next)) {
        ++next;
    }
    return next;
}

// Moves past the white space at `next`. Two blanks may begin a long run,
// which then goes a word at a time: every word read starts at or before
// the line feed, which is no blank, so it lies within SCAN_SLACK.
const unsigned char* skip_blanks(const unsigned char* next)
{
    while (is_blank(*next)) {
        ++next;
        if (is_blank(*next)) {
            while (blank_bytes(load_word(next)) == TOP_BITS) {
                next += WORD_BYTES;
            }
        }
    }
    return next;
}

} // namespace

int whole_line_scan_scalar(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop, bool spaced)
{
    next = skip_blanks(next);
    stop = next;
    if (BYTE_CLASSES[*next] == LINE_END) {
        return SCAN_BLANK_LINE;
    }
    const unsigned char* name = next;
    next = find_word_end(next);
    auto length = static_cast<std::size_t>(next - name);
    std::size_t kept = length < NAME_MAX_LENGTH ? length : NAME_MAX_LENGTH;
    std::memcpy(record.name, name, kept);
    record.name[kept] = 0;
    if (spaced) {
        // replace_underscores would look for the zero again, which costs this
        // path measurably; without a branch on each byte, the compiler does
        // this a vector at a time.
        for (std::size_t i = 0; i < kept; ++i) {
            record.name[i] = record.name[i] == '_' ? ' ' : record.name[i];
        }
    }

    int fields = 1;
    for (std::int16_t& stored : record.values) {
        next = skip_blanks(next);
        unsigned char byte = *next;
        // A branch, not arithmetic: signs are rare, and a predicted branch
        // keeps the sign test off the path from one value to the next.
        bool negative = false;
        if (byte == '-' || byte == '+') {
            negative = byte == '-';
            byte = *++next;
        }
        if (!is_digit(byte)) {
            break;
        }
        std::uint32_t value = 0;
        next = read_digits(next, value);
        if (negative) {
            value = 0U - value;
        }
        stored = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        ++fields;
    }
    stop = next;
    return fields;
}

const unsigned char* whole_line_to_block_scalar(const unsigned char* line, WeaponRecord& record, unsigned char* out)
{
    const unsigned char* stop = nullptr;
    whole_line_scan_scalar(line, record, stop, true);
    encode_weapon_record(record, out);
    return stop;
}
