// What input_file.cpp asks of the platform. Internal to input/.
#pragma once

#include <cstdio>

// Why `file` is not one to read: the errno of a failed look at it, EISDIR
// for a directory, or 0 when it is fine.
int unreadable_because(std::FILE* file);
