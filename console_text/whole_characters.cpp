#include "whole_characters.h"

std::size_t whole_characters_length(const char* bytes, std::size_t length)
{
    // A sequence cut short has at most three of its bytes here: its lead
    // and up to two continuation bytes.
    for (std::size_t back = 1; back < LONGEST_SEQUENCE && back <= length; ++back) {
        auto byte = static_cast<unsigned char>(bytes[length - back]);
        if ((byte & 0xC0U) != 0x80U) {
            std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return size > back ? length - back : length;
        }
    }
    return length;
}
