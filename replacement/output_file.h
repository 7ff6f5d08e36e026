// Writing a file so that it ends up as the complete new one or exactly as
// it was, after a crash too: weapon.dat for the converter, and every file
// the companions write. Below, weapon.dat stands for any such file.
//
// The bytes go into a new file in weapon.dat's folder (its target's,
// when it is a symbolic link), named ".weapon.dat-" and a few letters,
// which is synced to the disk before it takes weapon.dat's place. An existing weapon.dat lends the new file its
// owner, group, permission bits, access control list and user
// attributes; one created afresh is made as a plain create would make it
// (0666 less the umask, or the folder's default access control list).
// Where a new file cannot serve, weapon.dat is written in place, emptied
// first, and synced at the end:
//   - it is not an ordinary file (a device, a pipe, a terminal);
//   - it has other hard links, which must see the new table too;
//   - an attribute that must be kept could not be given to the new file
//     (not for want of room or for a failing disk: that is a failure);
//   - its folder takes no new file from this user (no write access, a
//     read-only file system) or lets none replace another (append-only).
// Any other failure to make the new file leaves weapon.dat untouched.
// A failure in place is cut back to whole units (records of weapon.dat)
// where the file allows.
//
// A block device and a file of the kernel's own (proc, sysfs) are
// refused. Run as root on POSIX, weapon.dat is found by the links that
// lead to it one at a time (link_walk.h). A name that leads to another
// file just after it was opened, as when another run has put its table
// in place, is opened again, REPLACED_WHILE_OPENING_TRIES times at most.
// A pipe with no reader yet is waited for, after a word on standard
// output.
#pragma once

#include "open_refusal.h"
#include "path_char.h"

#include <cstddef>
#include <cstdio>

// Room for a path, as long as Linux allows one to be. A longer one is an
// error opening weapon.dat.
inline constexpr std::size_t OUTPUT_PATH_SIZE = 4096;

struct OutputFile {
    std::FILE* stream;                    // where the records go, unbuffered
    bool replacing;                       // stream is the new file, not weapon.dat itself
    bool fresh;                           // there was no weapon.dat
    bool unnamed;                         // POSIX: the new file has no name yet
    int folder;                           // POSIX: weapon.dat's folder, open while replacing; else -1
    PathChar new_path[OUTPUT_PATH_SIZE];  // when replacing and named: the new file (POSIX: its name in folder)
    PathChar file_path[OUTPUT_PATH_SIZE]; // weapon.dat, or the file its links lead to (POSIX: its name in folder)
    // Why open_output refused weapon.dat, where it did so itself.
    OpenRefusal refusal;
    // What a failure in place is cut back to a whole number of.
    std::size_t whole_unit;
#ifdef _WIN32
    // When replacing: the new file, marked for deletion until it is moved
    // into place, so that it goes with the process however that ends; and
    // weapon.dat, held open until then. Handles of their own, apart from
    // the stream's.
    void* new_file;
    void* old_file;
#endif
};

// Opens `path` for the new bytes, which come in units of `whole_unit`
// (RECORD_SIZE for weapon.dat, 1 for text). Returns false, with nothing created or
// changed, when weapon.dat cannot be written (a directory, no access, a
// link that leads nowhere, a new file that cannot be made, another
// program holding it), when it is refused (output.refusal says why), or
// when it is the very file that `table` reads, which writing would
// destroy. `table` is null for a program that has read all it reads.
bool open_output(const char* path, std::FILE* table, std::size_t whole_unit, OutputFile& output);

// As open_output, for a program that writes the new bytes while it still
// reads the file they replace: only by a new file, which takes
// weapon.dat's place when finished. False, with nothing created or
// changed, where weapon.dat would be written in place (see above) or
// cannot be written at all; open_output then tells which.
bool open_new_output(const char* path, std::size_t whole_unit, OutputFile& output);

// Why open_output failed, for a companion's message: `error` is errno as
// open_output left it, after errno was cleared before it.
const char* open_output_failure(const OutputFile& output, int error);

// After the last record was written: writes out what the stream still
// holds, then, when replacing, syncs the new file,
// puts it in weapon.dat's place and syncs the folder; in place, syncs the
// file. Closes the stream. Returns false when any of it fails; weapon.dat
// then is as it was and the new file is gone, unless only the folder's
// sync failed: then weapon.dat holds the new table, which may not have
// reached the disk.
bool finish_output(OutputFile& output);

// After a failure: closes the stream and removes the new file, or, in
// place, cuts the file back to its last whole unit.
void abandon_output(OutputFile& output);
