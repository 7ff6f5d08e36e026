// A forward-only stream of bytes that the line scan pulls from.
//
// The bytes in [next, end) are ready to read. When they run out, the scan
// calls refill, which points next and end at the following bytes and
// returns true, or returns false when the input has ended or a read failed;
// telling those two apart is the owner's business (see converter/). A
// source with no refill ends where its bytes end.
#pragma once

#include <cstddef>

// The scan's fast paths read whole lines a word or a vector at a time, up
// to this many bytes past a line's line feed.
inline constexpr std::size_t SCAN_SLACK = 128;

struct ByteSource {
    const unsigned char* next;
    const unsigned char* end;
    bool (*refill)(ByteSource& source);
    void* owner;
    // Every line that starts before this has its line feed, and SCAN_SLACK
    // bytes behind it, before end. Kept by mark_whole_lines; a source that
    // sets it to next, or leaves both null, takes no fast path.
    const unsigned char* whole_lines_end;
};

// Sets whole_lines_end for the bytes in [next, end): just past the last
// line feed that has SCAN_SLACK bytes behind it, or next when none has.
// The search runs at the speed of memory (byte_source.cpp), since a block
// of one long line holds no line feed at all.
void mark_whole_lines(ByteSource& source);

// A source over `size` bytes in memory, which must outlive it.
inline ByteSource memory_byte_source(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    ByteSource source{bytes, bytes + size, nullptr, nullptr, nullptr};
    mark_whole_lines(source);
    return source;
}

// Asks the owner for more bytes; false when there are none.
inline bool refill_byte_source(ByteSource& source)
{
    if (source.refill == nullptr || !source.refill(source)) {
        source.whole_lines_end = source.next;
        return false;
    }
    mark_whole_lines(source);
    return true;
}

// True when no byte is left: the input has ended, or a read failed. When
// the bytes at hand have run out it refills the source to find out, so
// `next` and `end` may point elsewhere afterwards.
inline bool byte_source_at_end(ByteSource& source)
{
    return source.next == source.end && !refill_byte_source(source);
}
