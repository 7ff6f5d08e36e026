// What output_file.cpp asks of the platform's file system, beside opening
// (open_output, which differs most between platforms), and the one
// decision both platforms make with it. Internal to replacement/.
#pragma once

#include "output_file.h"

#include <cstdio>

enum NewFileAttempt {
    NEW_FILE_NOT_TRIED,
    NEW_FILE_MADE,
    NEW_FILE_NOT_ALLOWED, // this user may not add a file to the folder, or it is read-only
    NEW_FILE_FAILED,      // anything else: no space, no inode, too many open files, an I/O error
};

// What a platform can tell about the old weapon.dat and about making the
// new file beside it.
struct OldFileFacts {
    bool absent;             // there is no weapon.dat: the new file is all there will be
    bool ordinary;           // an ordinary file on disk, not a device, a pipe or a terminal
    bool other_links;        // other hard links, which must see the new table too
    bool folder_append_only; // its folder takes new names but lets none be replaced
    NewFileAttempt new_file; // how making the new file went
    bool attributes_kept;    // when made: it has every attribute of the old file that must be kept
};

enum OutputWay {
    OUTPUT_NEW_FILE, // make the new file, or keep the one made, to take weapon.dat's place
    OUTPUT_IN_PLACE, // empty weapon.dat and write it on its own descriptor
    OUTPUT_REFUSED,  // error opening weapon.dat, with nothing changed
};

// How the new table is written. Asked first with new_file NEW_FILE_NOT_TRIED;
// when that says OUTPUT_NEW_FILE, asked again once the new file was tried.
OutputWay choose_output_way(const OldFileFacts& old);

enum Placement {
    NEW_FILE_PLACED,
    NEW_FILE_PLACED_NOT_DURABLE, // in weapon.dat's place, but the folder could not be synced
    NEW_FILE_NOT_PLACED,         // weapon.dat is as it was; abandon_output removes the new file
};

// Makes the new file durable, closes output.stream, and puts the new file
// in weapon.dat's place, replacing it. On NEW_FILE_NOT_PLACED the stream
// may still be open.
Placement put_new_file_in_place(OutputFile& output);

// After the last record written in place: syncs what can be synced and
// closes the stream. False when either fails.
bool finish_in_place(std::FILE* stream);

// Removes the new file, and lets go of what was held to place it.
void remove_new_file(OutputFile& output);

// Cuts an ordinary file written in place back to its last whole unit of
// `unit` bytes: a failure part way may have left part of one. False when
// it cannot.
bool cut_to_whole_units(std::FILE* stream, std::size_t unit);
