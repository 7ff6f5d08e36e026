// What output_file.cpp asks of the platform's file system, beside opening
// (open_output, which differs most between platforms). Internal to
// converter/.
#pragma once

#include "output_file.h"

#include <cstdio>

// Puts the new file in weapon.dat's place, replacing it; false on failure.
bool put_new_file_in_place(OutputFile& output);

// Removes the new file.
void remove_new_file(OutputFile& output);

// Cuts an ordinary file written in place back to its last whole record:
// a failure part way may have left part of one. False when it cannot.
bool cut_to_whole_records(std::FILE* stream);
