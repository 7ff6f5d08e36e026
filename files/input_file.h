// Opening a file that a program reads as bytes: a table, or a weapon.dat.
#pragma once

#include <cstdio>

// Opens an existing file for reading as bytes, with no line-end
// translation. Returns null when it cannot be opened or is a directory,
// with errno telling why (EISDIR for a directory).
std::FILE* open_input(const char* path);
