// A forward-only stream of bytes that the line scan pulls from.
//
// The bytes in [next, end) are ready to read. When they run out, the scan
// calls refill, which points next and end at the following bytes and
// returns true, or returns false when the input has ended or a read failed;
// telling those two apart is the owner's business (see converter/). A
// source with no refill ends where its bytes end.
#pragma once

#include <cstddef>

struct ByteSource {
    const unsigned char* next;
    const unsigned char* end;
    bool (*refill)(ByteSource& source);
    void* owner;
};

// A source over `size` bytes in memory, which must outlive it.
inline ByteSource memory_byte_source(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return ByteSource{bytes, bytes + size, nullptr, nullptr};
}

// True when no byte is left: the input has ended, or a read failed.
inline bool byte_source_at_end(ByteSource& source)
{
    if (source.next != source.end) {
        return false;
    }
    return source.refill == nullptr || !source.refill(source);
}
