#include "escaped_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char DELETE = 0x7F;
constexpr std::uint32_t C1_FIRST = 0x80;
constexpr std::uint32_t C1_LAST = 0x9F;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// The embeddings and overrides (U+202A to U+202E) and the isolates
// (U+2066 to U+2069): shown, a name could make the line around it read
// in another order than it is written.
bool is_bidirectional_control(std::uint32_t code_point)
{
    return (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::uint32_t decoded(const unsigned char* bytes, std::size_t size)
{
    static constexpr unsigned char LEAD_BITS[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t code_point = bytes[0] & LEAD_BITS[size];
    for (std::size_t i = 1; i < size; ++i) {
        code_point = (code_point << 6U) | (bytes[i] & 0x3FU);
    }
    return code_point;
}

// The bytes of the valid UTF-8 sequence that starts at `bytes` and that
// `length` bytes cut short, or 0 when they do not start one: a quote cut
// there ends before it.
std::size_t cut_sequence_length(const unsigned char* bytes, std::size_t length)
{
    unsigned char lead = bytes[0];
    std::size_t size = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
    }
    if (length >= size) {
        return 0;
    }
    unsigned char probe[4] = {lead, 0x80, 0x80, 0x80};
    for (std::size_t i = 1; i < length; ++i) {
        probe[i] = bytes[i];
    }
    // Completed with continuation bytes, it must still be valid: 0x80
    // suits every second byte but those of E0 and F0, which need more.
    if (lead == 0xE0 && length < 2) {
        probe[1] = 0xA0;
    } else if (lead == 0xF0 && length < 2) {
        probe[1] = 0x90;
    }
    return utf8_sequence_length(probe, size) == size ? length : 0;
}

void append_hex(std::string& out, unsigned char byte)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

// Appends `bytes` as the rule shows them; inside a quote `"` and `\` are
// escaped too.
void append_escaped(std::string& out, const unsigned char* bytes, std::size_t length, bool in_quote)
{
    std::size_t at = 0;
    while (at < length) {
        ShownCharacter character = shown_character(bytes + at, length - at);
        if (in_quote && (bytes[at] == '"' || bytes[at] == '\\')) {
            out += '\\';
        }
        append_shown(out, bytes + at, character);
        at += character.length;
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

bool is_valid_utf8(const unsigned char* bytes, std::size_t length)
{
    for (std::size_t at = 0; at < length;) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        std::size_t size = utf8_sequence_length(bytes + at, length - at);
        if (size == 0) {
            return false;
        }
        at += size;
    }
    return true;
}

ShownCharacter shown_character(const unsigned char* bytes, std::size_t length)
{
    unsigned char byte = bytes[0];
    if (byte < 0x80) {
        return {1, byte < 0x20 || byte == DELETE ? SHOWN_AS_BYTES : SHOWN_WHOLE, byte};
    }
    std::size_t size = utf8_sequence_length(bytes, length);
    if (size == 0) {
        return {1, SHOWN_AS_BYTES, byte};
    }
    std::uint32_t code_point = decoded(bytes, size);
    if (code_point >= C1_FIRST && code_point <= C1_LAST) {
        return {size, SHOWN_AS_BYTES, code_point};
    }
    return {size, is_bidirectional_control(code_point) ? SHOWN_AS_CODE_POINT : SHOWN_WHOLE, code_point};
}

void append_shown(std::string& out, const unsigned char* bytes, const ShownCharacter& character)
{
    switch (character.shown) {
    case SHOWN_WHOLE:
        out.append(reinterpret_cast<const char*>(bytes), character.length);
        break;
    case SHOWN_AS_BYTES:
        for (std::size_t i = 0; i < character.length; ++i) {
            append_hex(out, bytes[i]);
        }
        break;
    case SHOWN_AS_CODE_POINT: {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(character.code_point));
        out += escape;
        break;
    }
    }
}

std::string escaped_text(const char* text)
{
    std::string out;
    append_escaped(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text), false);
    return out;
}

std::string quoted_text(const unsigned char* bytes, std::size_t length, bool cut)
{
    bool shortened = cut || length > QUOTE_LIMIT;
    std::size_t shown = length < QUOTE_LIMIT ? length : QUOTE_LIMIT;
    if (shortened) {
        // Ends before a character that the cut, here or earlier, split.
        for (std::size_t at = 0; at < shown;) {
            std::size_t size = bytes[at] < 0x80 ? 1 : utf8_sequence_length(bytes + at, shown - at);
            if (size == 0 && cut_sequence_length(bytes + at, shown - at) != 0) {
                shown = at;
                break;
            }
            at += size == 0 ? 1 : size;
        }
    }
    std::string out = "\"";
    append_escaped(out, bytes, shown, true);
    out += '"';
    if (shortened) {
        out += "...";
    }
    return out;
}
