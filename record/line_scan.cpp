#include "line_scan.h"

#include "scan_bytes.h"
#include "whole_line_scan.h"

#include <cstring>

using namespace scan_bytes;

namespace {

constexpr int END_OF_INPUT = -1;

// The largest magnitudes that fit a signed 16-bit value.
constexpr std::uint32_t LARGEST_POSITIVE = 32767;
constexpr std::uint32_t LARGEST_NEGATIVE = 32768;
// Past this, a magnitude is out of range whatever digits follow.
constexpr std::uint32_t MAGNITUDE_CAP = 100000;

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
