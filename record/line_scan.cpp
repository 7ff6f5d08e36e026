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

    // As skip_blanks, and tells whether a carriage return among the blanks
    // is followed by more of the line's text.
    int skip_blanks_watching_returns(bool& text_after_return)
    {
        bool carriage_return = false;
        int byte = peek();
        while (is_blank(byte)) {
            carriage_return = carriage_return || byte == '\r';
            ++next;
            byte = peek();
        }
        text_after_return = carriage_return && !ends_text(byte);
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

void add_to_excerpt(ScanExcerpt& excerpt, int byte)
{
    if (excerpt.length == SCAN_EXCERPT_SIZE) {
        excerpt.cut = true;
    } else {
        excerpt.bytes[excerpt.length++] = static_cast<unsigned char>(byte);
    }
}

void add_to_excerpt(ScanExcerpt& excerpt, const ScanExcerpt& more)
{
    for (std::size_t i = 0; i < more.length; ++i) {
        add_to_excerpt(excerpt, more.bytes[i]);
    }
    excerpt.cut = excerpt.cut || more.cut;
}

// Reads the rest of the word at the cursor into `excerpt`, up to its
// first SCAN_EXCERPT_SIZE bytes; a longer word is left there, cut.
void excerpt_word(Cursor& cursor, ScanExcerpt& excerpt)
{
    int byte = cursor.peek();
    while (!ends_text(byte) && !is_blank(byte)) {
        if (excerpt.length == SCAN_EXCERPT_SIZE) {
            excerpt.cut = true;
            return;
        }
        excerpt.bytes[excerpt.length++] = static_cast<unsigned char>(byte);
        ++cursor.next;
        byte = cursor.peek();
    }
}

// Moves past the rest of the line byte by byte, as finish_line does, and
// tells whether a carriage return in it is followed by text.
void finish_line_watching_returns(Cursor& cursor, bool& text_after_return)
{
    bool carriage_return = false;
    for (int byte = cursor.peek(); byte != '\n' && byte != END_OF_INPUT; byte = cursor.peek()) {
        if (byte == '\r') {
            carriage_return = true;
        } else if (carriage_return && !is_blank(byte)) {
            text_after_return = true;
        }
        ++cursor.next;
    }
    cursor.finish_line();
}

// Reads the name at the cursor, which stands on a text byte, and returns
// its length in the line. `cut_off` gets the first byte past the kept ones.
std::size_t scan_name(Cursor& cursor, WeaponRecord& record, unsigned char& cut_off)
{
    std::size_t length = 0;
    int byte = cursor.peek();
    do {
        if (length < NAME_MAX_LENGTH) {
            record.name[length] = static_cast<unsigned char>(byte);
        } else if (length == NAME_MAX_LENGTH) {
            cut_off = static_cast<unsigned char>(byte);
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
    unsigned char cut_off = 0;
    std::size_t name_length = scan_name(cursor, record, cut_off);
    int fields = 1;
    // What only the explaining scan keeps: the text of the value being
    // read, and whether the word of a glued value is still going on.
    ScanExcerpt value_text{};
    bool in_glued_word = false;
    bool text_after_return = false;
    if constexpr (Explain) {
        report->name_length = name_length;
        report->byte_cut_off = cut_off;
    }

    for (std::size_t index = 0; index < VALUE_COUNT; ++index) {
        if constexpr (Explain) {
            in_glued_word = in_glued_word && !is_blank(cursor.peek());
            byte = cursor.skip_blanks_watching_returns(text_after_return);
            if (text_after_return && report->carriage_return_after == 0) {
                report->carriage_return_after = fields;
            }
            value_text = ScanExcerpt{};
        } else {
            byte = cursor.skip_blanks();
        }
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
                    add_to_excerpt(report->excerpt, sign);
                }
            }
            break;
        }
        if constexpr (Explain) {
            if (sign != 0) {
                add_to_excerpt(value_text, sign);
            }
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
                add_to_excerpt(value_text, byte);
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
            if (in_glued_word) {
                add_to_excerpt(report->glued_word, value_text);
            } else if (report->glued_value == 0 && !ends_text(byte) && !is_blank(byte)) {
                report->glued_value = index + 1;
                report->glued_word = value_text;
                in_glued_word = true;
            }
        }
    }

    if constexpr (Explain) {
        report->fields_stored = fields;
        if (report->stop == SCAN_STOP_NOT_A_NUMBER) {
            excerpt_word(cursor, report->excerpt);
            if (in_glued_word && report->stop_value == report->glued_value + 1) {
                add_to_excerpt(report->glued_word, report->excerpt);
            }
        } else if (fields == 1 + static_cast<int>(VALUE_COUNT)) {
            if (in_glued_word) {
                excerpt_word(cursor, report->glued_word);
            }
            byte = cursor.skip_blanks();
            if (byte == '-' || byte == '+') {
                ++cursor.next;
                byte = cursor.peek();
            }
            report->twelfth_number = is_digit(byte);
        }
        bool text_after_return_later = false;
        finish_line_watching_returns(cursor, text_after_return_later);
        if (text_after_return_later && report->carriage_return_after == 0) {
            report->carriage_return_after = SCAN_PAST_THE_FIELDS;
        }
        return fields;
    }
    cursor.finish_line();
    return fields;
}

// Chosen once, by what the CPU offers, when the first whole line comes:
// asking the CPU takes time that a table of a few lines need not spend.
// Were two threads to ask at once, both would store the same answer.
ScanPath chosen_path = SCAN_PATH_BEST;

ScanPath fastest_path()
{
    if (chosen_path == SCAN_PATH_BEST) {
        if (whole_line_scan_avx2_available()) {
            chosen_path = SCAN_PATH_AVX2;
        } else {
            chosen_path = whole_line_scan_sse41_available() ? SCAN_PATH_SSE41 : SCAN_PATH_SCALAR;
        }
    }
    return chosen_path;
}

int scan_line_with(ByteSource& line, WeaponRecord& record, ScanPath path, bool spaced)
{
    if (line.next >= line.whole_lines_end || path == SCAN_PATH_EXACT) {
        int fields = scan_line<false>(line, record, nullptr);
        if (spaced && fields != SCAN_BLANK_LINE) {
            replace_underscores(record);
        }
        return fields;
    }
    if (path == SCAN_PATH_BEST) {
        path = fastest_path();
    }
    const unsigned char* stop = nullptr;
    int fields = SCAN_NOT_ON_THIS_PATH;
    if (path == SCAN_PATH_AVX2) {
        fields = whole_line_scan_avx2(line.next, record, stop, spaced);
    } else if (path == SCAN_PATH_SSE41) {
        fields = whole_line_scan_sse41(line.next, record, stop, spaced);
    }
    if (fields == SCAN_NOT_ON_THIS_PATH) {
        fields = whole_line_scan_scalar(line.next, record, stop, spaced);
    }
    if (*stop != '\n') {
        stop = static_cast<const unsigned char*>(
            std::memchr(stop, '\n', static_cast<std::size_t>(line.whole_lines_end - stop)));
    }
    line.next = stop + 1;
    return fields;
}

} // namespace

bool scan_path_available(ScanPath path)
{
    switch (path) {
    case SCAN_PATH_AVX2:
        return whole_line_scan_avx2_available();
    case SCAN_PATH_SSE41:
        return whole_line_scan_sse41_available();
    default:
        return true;
    }
}

int parse_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path)
{
    return scan_line_with(line, record, path, false);
}

int convert_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path)
{
    return scan_line_with(line, record, path, true);
}

int explain_weapon_line(ByteSource& line, WeaponRecord& record, LineScanReport& report)
{
    report = LineScanReport{};
    return scan_line<true>(line, record, &report);
}
