#include "line_scan.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr int END_OF_INPUT = -1;

// The largest magnitudes that fit a signed 16-bit value.
constexpr std::uint32_t LARGEST_POSITIVE = 32767;
constexpr std::uint32_t LARGEST_NEGATIVE = 32768;
// Past this, a magnitude is out of range whatever digits follow.
constexpr std::uint32_t MAGNITUDE_CAP = 100000;

// What each byte is to the scan, looked up rather than compared, since the
// scan asks it of every byte.
enum ByteClass : unsigned char {
    TEXT = 0,
    BLANK = 1,    // white space within a line
    LINE_END = 2, // the line feed, or a zero byte, which ends the line's text
    DIGIT = 4,
};

constexpr std::array<unsigned char, 256> BYTE_CLASSES = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char byte : {0x09, 0x0B, 0x0C, 0x0D, 0x20}) {
        classes[byte] = BLANK;
    }
    classes['\n'] = LINE_END;
    classes[0] = LINE_END;
    for (int byte = '0'; byte <= '9'; ++byte) {
        classes[static_cast<std::size_t>(byte)] = DIGIT;
    }
    return classes;
}();

// The input's end is no byte, so it is neither blank nor a digit.
bool is_digit(int byte)
{
    return static_cast<unsigned>(byte - '0') < 10U;
}

bool is_blank(int byte)
{
    return byte >= 0 && BYTE_CLASSES[static_cast<std::size_t>(byte)] == BLANK;
}

bool is_blank(unsigned char byte)
{
    return BYTE_CLASSES[byte] == BLANK;
}

bool ends_word(unsigned char byte)
{
    return (BYTE_CLASSES[byte] & (BLANK | LINE_END)) != 0;
}

// The end of the line's text: its line feed, a zero byte or the input's end.
bool ends_text(int byte)
{
    return byte == '\n' || byte == 0 || byte == END_OF_INPUT;
}

// The scan keeps its place in locals, so that writes into the record never
// force it to reload the source, and hands it back to the source to refill.
struct Cursor {
    ByteSource& source;
    const unsigned char* next;
    const unsigned char* end;

    int peek()
    {
        if (next == end) {
            source.next = next;
            if (!refill_byte_source(source)) {
                source.next = source.end;
                next = end = source.end;
                return END_OF_INPUT;
            }
            next = source.next;
            end = source.end;
        }
        return *next;
    }

    int skip_blanks()
    {
        int byte = peek();
        while (is_blank(byte)) {
            ++next;
            byte = peek();
        }
        return byte;
    }

    // Moves past the line feed that ends this line, or to the input's end.
    void finish_line()
    {
        while (peek() != END_OF_INPUT) {
            const void* line_feed = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
            if (line_feed != nullptr) {
                next = static_cast<const unsigned char*>(line_feed) + 1;
                break;
            }
            next = end;
        }
        source.next = next;
        source.end = end;
    }
};

void excerpt_word(Cursor& cursor, LineScanReport& report)
{
    int byte = cursor.peek();
    while (!ends_text(byte) && !is_blank(byte)) {
        if (report.excerpt_length == SCAN_EXCERPT_SIZE) {
            report.excerpt_cut = true;
            return;
        }
        report.excerpt[report.excerpt_length++] = static_cast<unsigned char>(byte);
        ++cursor.next;
        byte = cursor.peek();
    }
}

// Reads the name at the cursor, which stands on a text byte, and returns
// its length in the line.
std::size_t scan_name(Cursor& cursor, WeaponRecord& record)
{
    std::size_t length = 0;
    int byte = cursor.peek();
    do {
        if (length < NAME_MAX_LENGTH) {
            record.name[length] = static_cast<unsigned char>(byte);
        }
        ++length;
        ++cursor.next;
        byte = cursor.peek();
    } while (!ends_text(byte) && !is_blank(byte));
    record.name[length < NAME_MAX_LENGTH ? length : NAME_MAX_LENGTH] = 0;
    return length;
}

ScanStop stop_at(int byte)
{
    if (byte == 0) {
        return SCAN_STOP_ZERO_BYTE;
    }
    return byte == '\n' || byte == END_OF_INPUT ? SCAN_STOP_END_OF_LINE : SCAN_STOP_NOT_A_NUMBER;
}

template <bool Explain> int scan_line(ByteSource& source, WeaponRecord& record, LineScanReport* report)
{
    Cursor cursor{source, source.next, source.end};
    int byte = cursor.skip_blanks();
    if (ends_text(byte)) {
        if constexpr (Explain) {
            report->stop = stop_at(byte);
            report->fields_stored = SCAN_BLANK_LINE;
        }
        cursor.finish_line();
        return SCAN_BLANK_LINE;
    }
    std::size_t name_length = scan_name(cursor, record);
    int fields = 1;
    if constexpr (Explain) {
        report->name_length = name_length;
    }

    for (std::size_t index = 0; index < VALUE_COUNT; ++index) {
        byte = cursor.skip_blanks();
        int sign = 0;
        if (byte == '-' || byte == '+') {
            sign = byte;
            ++cursor.next;
            byte = cursor.peek();
        }
        if (!is_digit(byte)) {
            if constexpr (Explain) {
                report->stop = sign != 0 ? SCAN_STOP_NOT_A_NUMBER : stop_at(byte);
                report->stop_value = index + 1;
                if (sign != 0) {
                    report->excerpt[report->excerpt_length++] = static_cast<unsigned char>(sign);
                }
            }
            break;
        }
        // Unsigned arithmetic wraps, which keeps exactly the low 16 bits.
        std::uint32_t value = 0;
        std::uint32_t magnitude = 0;
        do {
            auto digit = static_cast<std::uint32_t>(byte - '0');
            value = value * 10U + digit;
            if constexpr (Explain) {
                if (magnitude < MAGNITUDE_CAP) {
                    magnitude = magnitude * 10U + digit;
                }
            }
            ++cursor.next;
            byte = cursor.peek();
        } while (is_digit(byte));
        bool negative = sign == '-';
        if (negative) {
            value = 0U - value;
        }
        record.values[index] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        ++fields;
        if constexpr (Explain) {
            if (magnitude > (negative ? LARGEST_NEGATIVE : LARGEST_POSITIVE)) {
                report->out_of_range = static_cast<std::uint16_t>(report->out_of_range | (1U << index));
            }
        }
    }

    if constexpr (Explain) {
        report->fields_stored = fields;
        if (report->stop == SCAN_STOP_NOT_A_NUMBER) {
            excerpt_word(cursor, *report);
        } else if (fields == 1 + static_cast<int>(VALUE_COUNT)) {
            byte = cursor.skip_blanks();
            if (byte == '-' || byte == '+') {
                ++cursor.next;
                byte = cursor.peek();
            }
            report->twelfth_number = is_digit(byte);
        }
    }
    cursor.finish_line();
    return fields;
}

// The fast path, for a line whose line feed lies in the block with at
// least WORD_SIZE readable bytes behind it. The line feed then stops
// every loop, so none of them checks for the block's end, and a run of
// digits can be read a word at a time. It stores exactly what scan_line
// stores; the tests and the fuzz target hold the two to that.
constexpr std::size_t WORD_SIZE = 8;
static_assert(WORD_SIZE <= SCAN_SLACK);

// Eight digit values, the first in the lowest byte, as one number.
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
        digit += WORD_SIZE;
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
                next += WORD_SIZE;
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

// Scans the line at `next`; `stop` is set to where the scan stopped.
int scan_whole_line(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop)
{
    while (is_blank(*next)) {
        ++next;
    }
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

    int fields = 1;
    for (std::int16_t& stored : record.values) {
        unsigned char byte = *next;
        while (is_blank(byte)) {
            byte = *++next;
        }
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

} // namespace

int parse_weapon_line(ByteSource& line, WeaponRecord& record)
{
    if (line.next >= line.whole_lines_end) {
        return scan_line<false>(line, record, nullptr);
    }
    const unsigned char* stop = nullptr;
    int fields = scan_whole_line(line.next, record, stop);
    if (*stop != '\n') {
        stop = static_cast<const unsigned char*>(
            std::memchr(stop, '\n', static_cast<std::size_t>(line.whole_lines_end - stop)));
    }
    line.next = stop + 1;
    return fields;
}

int explain_weapon_line(ByteSource& line, WeaponRecord& record, LineScanReport& report)
{
    report = LineScanReport{};
    return scan_line<true>(line, record, &report);
}
