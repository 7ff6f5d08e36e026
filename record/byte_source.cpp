#include "byte_source.h"

#include "scan_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The last line feed in [begin, begin + size), or null. glibc's memrchr
// reads a vector at a time; elsewhere (MinGW has none), and in the
// scalar-only build, a word at a time.
const unsigned char* find_last_line_feed(const unsigned char* begin, std::size_t size)
{
#if defined(__GLIBC__) && !defined(WEAPONS_WORDS_ONLY)
    return static_cast<const unsigned char*>(memrchr(begin, '\n', size));
#else
    const unsigned char* at = begin + size;
    while (static_cast<std::size_t>(at - begin) >= scan_bytes::WORD_BYTES) {
        at -= scan_bytes::WORD_BYTES;
        std::uint64_t found = scan_bytes::bytes_equal(scan_bytes::load_word(at), '\n');
        if (found != 0) {
            // The byte at the highest address is the last line feed.
            if constexpr (std::endian::native == std::endian::little) {
                return at + (63U - static_cast<unsigned>(std::countl_zero(found))) / 8U;
            } else {
                return at + (scan_bytes::WORD_BYTES - 1) - static_cast<unsigned>(std::countr_zero(found)) / 8U;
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
