#include "table_encoding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::size_t UTF8_MARK_SIZE = 3;

bool starts_with(const unsigned char* text, std::size_t length, const char* start)
{
    std::size_t start_length = std::strlen(start);
    return length >= start_length && std::memcmp(text, start, start_length) == 0;
}

bool is_scan_white_space(unsigned char byte)
{
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Text lines and then zero bytes to the block's end: a table whose end a
// crash overwrote, whose lines are checked as any.
bool ends_in_zero_bytes(const unsigned char* start, std::size_t length)
{
    const auto* zero = static_cast<const unsigned char*>(std::memchr(start, 0, length));
    return zero != nullptr && zero > start && zero[-1] == '\n' &&
           std::all_of(zero, start + length, [](unsigned char byte) { return byte == 0; });
}

// JSON: "[" or "{" first, after white space, and a key's '":' in the block.
bool is_json(const unsigned char* start, std::size_t length)
{
    std::size_t at = starts_with(start, length, UTF8_MARK) ? UTF8_MARK_SIZE : 0;
    while (at < length && is_scan_white_space(start[at])) {
        ++at;
    }
    if (at == length || (start[at] != '[' && start[at] != '{')) {
        return false;
    }
    for (; at + 1 < length; ++at) {
        if (start[at] == '"' && start[at + 1] == ':') {
            return true;
        }
    }
    return false;
}

} // namespace

TableEncoding table_encoding(const unsigned char* start, std::size_t length)
{
    if (starts_with(start, length, "PK\x03\x04")) {
        return ENCODING_ZIP;
    }
    if (length >= 4 && ((start[0] == 0xFF && start[1] == 0xFE && start[2] == 0 && start[3] == 0) ||
                        (start[0] == 0 && start[1] == 0 && start[2] == 0xFE && start[3] == 0xFF))) {
        return ENCODING_UTF32;
    }
    if (is_json(start, length)) {
        return ENCODING_JSON;
    }
    if (starts_with(start, length, UTF8_MARK)) {
        return ENCODING_UTF8_MARK;
    }
    if (length >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) {
        return ENCODING_UTF16;
    }
    if (ends_in_zero_bytes(start, length)) {
        return ENCODING_PLAIN;
    }
    std::size_t zeros_at[2] = {0, 0}; // at even and at odd offsets
    for (std::size_t i = 0; i < length; ++i) {
        zeros_at[i % 2] += start[i] == 0 ? 1 : 0;
    }
    std::size_t zeros = zeros_at[0] + zeros_at[1];
    if (zeros * ZERO_SHARE_OF_BINARY < length) {
        return ENCODING_PLAIN; // a stray zero byte, told on its line
    }
    std::size_t fewer = zeros_at[0] < zeros_at[1] ? zeros_at[0] : zeros_at[1];
    return fewer * UTF16_ZERO_BIAS <= zeros - fewer ? ENCODING_UTF16 : ENCODING_BINARY;
}
