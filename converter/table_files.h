// Opening the two files of a conversion, as byte streams.
#pragma once

#include <cstdio>

// Opens an existing file for reading as bytes. Returns null when it cannot
// be opened or is a directory, with errno telling why.
std::FILE* open_input(const char* path);

// Opens `path` for writing as bytes: creates it when absent, empties it in
// place when it is an ordinary file (following a symbolic link, as opening
// does). Returns null when that fails, or when `path` is the very file that
// `table` reads, which emptying would destroy; such a file is not touched.
std::FILE* open_output(const char* path, std::FILE* table);
