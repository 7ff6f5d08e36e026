#include "byte_source.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

#if !defined(__GLIBC__)
constexpr std::size_t WORD_SIZE = 8;
constexpr std::uint64_t LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t LINE_FEEDS = 0x0A0A0A0A0A0A0A0AULL;

// The top bit of each byte of `word` that is a line feed, and no other bit.
// A byte is a line feed where its XOR with one is zero; adding 0x7F to the
// low seven bits carries into the top bit unless they are all zero, and
// never past it, so no byte disturbs its neighbour (unlike the usual test,
// which may flag a byte above a real zero).
std::uint64_t line_feed_bits(std::uint64_t word)
{
    std::uint64_t differs = word ^ LINE_FEEDS;
    return ~(((differs & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | differs | LOW_SEVEN_BITS);
}
#endif

// The last line feed in [begin, begin + size), or null. glibc's memrchr
// reads a vector at a time; elsewhere (MinGW has none) a word at a time.
const unsigned char* find_last_line_feed(const unsigned char* begin, std::size_t size)
{
#if defined(__GLIBC__)
    return static_cast<const unsigned char*>(memrchr(begin, '\n', size));
#else
    const unsigned char* at = begin + size;
    while (static_cast<std::size_t>(at - begin) >= WORD_SIZE) {
        at -= WORD_SIZE;
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        std::uint64_t found = line_feed_bits(word);
        if (found != 0) {
            // The byte at the highest address is the last line feed.
            if constexpr (std::endian::native == std::endian::little) {
                return at + (63U - static_cast<unsigned>(std::countl_zero(found))) / 8U;
            } else {
                return at + (WORD_SIZE - 1) - static_cast<unsigned>(std::countr_zero(found)) / 8U;
            }
        }
    }
    while (at != begin) {
        if (*--at == '\n') {
            return at;
        }
    }
    return nullptr;
#endif
}

} // namespace

void mark_whole_lines(ByteSource& source)
{
    source.whole_lines_end = source.next;
    auto size = static_cast<std::size_t>(source.end - source.next);
    if (size <= SCAN_SLACK) {
        return;
    }
    const unsigned char* line_feed = find_last_line_feed(source.next, size - SCAN_SLACK);
    if (line_feed != nullptr) {
        source.whole_lines_end = line_feed + 1;
    }
}
