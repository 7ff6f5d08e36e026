#include "table_encoding.h"

#include <cstring>

namespace {

bool starts_with(const unsigned char* text, std::size_t length, const char* start)
{
    std::size_t start_length = std::strlen(start);
    return length >= start_length && std::memcmp(text, start, start_length) == 0;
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
    if (starts_with(start, length, "\xEF\xBB\xBF")) {
        return ENCODING_UTF8_MARK;
    }
    if (length >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) {
        return ENCODING_UTF16;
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
