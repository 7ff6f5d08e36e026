#include "escaped_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char C1_LEAD = 0xC2; // UTF-8's first byte for U+0080 to U+00BF
constexpr unsigned char C1_LAST = 0x9F;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

void append_hex(std::string& out, unsigned char byte)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

constexpr unsigned char NO_BREAK_SPACE_TRAIL = 0xA0; // U+00A0 is C2 A0

// Appends `bytes` with controls as \xNN and, inside a quote, `"` and `\`
// escaped, and what looks like a space or letter but is not one too.
void append_escaped(std::string& out, const unsigned char* bytes, std::size_t length, bool in_quote)
{
    std::size_t at = 0;
    while (at < length) {
        std::size_t control = control_length(bytes + at, length - at);
        for (std::size_t i = 0; i < control; ++i) {
            append_hex(out, bytes[at + i]);
        }
        if (control != 0) {
            at += control;
            continue;
        }
        unsigned char byte = bytes[at];
        std::size_t sequence = byte < 0x80 ? 1 : utf8_sequence_length(bytes + at, length - at);
        bool no_break_space = sequence == 2 && byte == C1_LEAD && bytes[at + 1] == NO_BREAK_SPACE_TRAIL;
        if (in_quote && (sequence == 0 || no_break_space)) {
            for (std::size_t i = 0; i < (sequence == 0 ? 1 : sequence); ++i) {
                append_hex(out, bytes[at + i]);
            }
            at += sequence == 0 ? 1 : sequence;
            continue;
        }
        if (sequence == 0) {
            sequence = 1; // a stray byte of 0xA0 or above, no control
        }
        if (in_quote && (byte == '"' || byte == '\\')) {
            out += '\\';
        }
        out.append(reinterpret_cast<const char*>(bytes + at), sequence);
        at += sequence;
    }
}

} // namespace

std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t length)
{
    unsigned char lead = bytes[0];
    std::size_t size = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        second_high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        second_high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (length < size || bytes[1] < second_low || bytes[1] > second_high) {
        return 0;
    }
    for (std::size_t i = 2; i < size; ++i) {
        if (!is_continuation(bytes[i])) {
            return 0;
        }
    }
    return size;
}

std::size_t control_length(const unsigned char* bytes, std::size_t length)
{
    unsigned char byte = bytes[0];
    if (byte < 0x20 || byte == DELETE) {
        return 1;
    }
    if (byte == C1_LEAD && length >= 2 && bytes[1] >= 0x80 && bytes[1] <= C1_LAST) {
        return 2;
    }
    // A lone C1 byte: a continuation byte that no valid sequence holds.
    return byte >= 0x80 && byte <= C1_LAST ? 1 : 0;
}

std::string escaped_text(const char* text)
{
    std::string out;
    append_escaped(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text), false);
    return out;
}

std::string quoted_text(const unsigned char* bytes, std::size_t length, bool cut)
{
    std::string out = "\"";
    append_escaped(out, bytes, length < QUOTE_LIMIT ? length : QUOTE_LIMIT, true);
    out += '"';
    if (cut || length > QUOTE_LIMIT) {
        out += "...";
    }
    return out;
}
