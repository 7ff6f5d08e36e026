// What input_file.cpp asks of the platform. Internal to input/.
#pragma once

#include "open_refusal.h"

#include <cstdio>

// Opens `path` for reading as bytes, or returns null with errno set or
// with `refusal` set (input_file.h tells when). On Windows `path` is
// UTF-8 (WTF-8), opened by its UTF-16 name.
std::FILE* open_bytes(const char* path, OpenRefusal& refusal);

// Why `file` is not one to read: the errno of a failed look at it, EISDIR
// for a directory, or 0 when it is fine.
int unreadable_because(std::FILE* file);
