// The block form's first step, the line-feed index: where the line feeds
// of the next stretch of a block lie, found a chunk at a time and kept in
// a table, so that the parse of each line starts where the table says and
// waits on no other line's parse. Which vectors compare a chunk does not
// matter here. Internal to record/.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Bytes compared for line feeds at once: one bit a byte of a mask.
inline constexpr std::size_t INDEX_CHUNK = 64;
static_assert(INDEX_CHUNK == 8 * sizeof(std::uint64_t));

// Line feeds indexed before their lines are parsed: enough that the
// parse runs long without a break, few enough that the table stays in the
// nearest cache with the lines it points into.
inline constexpr std::size_t STRETCH_LINE_FEEDS = 128;

// Positions written for each chunk whatever it holds, so that the common
// chunk, with a line feed or two, takes no branch on how many.
inline constexpr std::size_t LINE_FEEDS_WRITTEN_AHEAD = 4;

struct LineFeedIndex {
    // A chunk is indexed while fewer than STRETCH_LINE_FEEDS are held, and
    // may add INDEX_CHUNK, or write LINE_FEEDS_WRITTEN_AHEAD past the count.
    const unsigned char* line_feeds[STRETCH_LINE_FEEDS + INDEX_CHUNK];
    std::size_t count;
};

// Adds the line feeds of the chunk at `chunk`, one bit each in `found`,
// bit 0 for its first byte.
inline void index_chunk(LineFeedIndex& index, const unsigned char* chunk, std::uint64_t found)
{
    const unsigned char** at = index.line_feeds + index.count;
    index.count += static_cast<std::size_t>(std::popcount(found));
    for (std::size_t i = 0; i < LINE_FEEDS_WRITTEN_AHEAD; ++i) {
        // Past the last line feed the chunk's end is written, and left unread.
        *at++ = chunk + std::countr_zero(found);
        found &= found - 1;
    }
    while (found != 0) {
        *at++ = chunk + std::countr_zero(found);
        found &= found - 1;
    }
}

// The mask of `found` for the bytes of a chunk at `chunk` that lie before
// `lines_end`: a line feed past it ends a line that is not whole.
inline std::uint64_t before_lines_end(std::uint64_t found, const unsigned char* chunk, const unsigned char* lines_end)
{
    auto left = static_cast<std::size_t>(lines_end - chunk);
    return left >= INDEX_CHUNK ? found : found & ((std::uint64_t{1} << left) - 1);
}
