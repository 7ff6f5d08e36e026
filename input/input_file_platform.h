// What input_file.cpp asks of the platform. Internal to input/.
#pragma once

#include "open_refusal.h"

#include <cstdio>

#ifdef _WIN32
// Opens `path` for reading as bytes, or returns null with errno set.
// `path` is UTF-8 (WTF-8), opened by its UTF-16 name.
std::FILE* open_bytes(const char* path);

// The link rules are those of a root run on POSIX: nothing to refuse.
inline std::FILE* open_bytes(const char* path, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
    return open_bytes(path);
}
#else
// Opens `path` for reading as bytes, or returns null with errno set or
// with `refusal` set (link_walk.h).
std::FILE* open_bytes(const char* path, OpenRefusal& refusal);
#endif

// Why `file` is not one to read: the errno of a failed look at it, EISDIR
// for a directory, or 0 when it is fine.
int unreadable_because(std::FILE* file);
