// Opening a file that a program reads as bytes: a table, or a weapon.dat.
#pragma once

#include "open_refusal.h"

#include <cstdio>

// Opens an existing file for reading as bytes, with no line-end
// translation. Returns null when it cannot be opened or is a directory,
// with errno telling why (EISDIR for a directory), or with `refusal`
// set when the program refuses it itself: run as root on Linux, a path
// through a link of another user's (link_walk.h); on Windows, a name in
// the current folder that is missing because the program could not be
// started in its folder, whose path is too long.
std::FILE* open_input(const char* path, OpenRefusal& refusal);

// Standard input, switched to bytes where the platform translates line
// ends. Returns null when it is closed, with errno telling why.
std::FILE* open_standard_input();
