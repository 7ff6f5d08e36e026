// Writing weapon.dat so that a failure leaves the old one as it was.
//
// The records go into a new file beside weapon.dat (beside its target,
// when it is a symbolic link), which takes weapon.dat's place only once
// it is complete. An existing weapon.dat lends the new file its
// permission bits, owner and group; one created afresh gets 0666 less the
// umask. Where a new file cannot serve, weapon.dat is written in place,
// emptied first, as before:
//   - it is not an ordinary file (a device, a pipe);
//   - it has other hard links, which must see the new table too;
//   - the new file could not be given its owner or group;
//   - no new file may be created in its folder.
// A failure in place is cut back to whole records where the file allows.
#pragma once

#include "path_char.h"

#include <cstddef>
#include <cstdio>

// Room for a path, as long as Linux allows one to be. A longer one is an
// error opening weapon.dat.
inline constexpr std::size_t OUTPUT_PATH_SIZE = 4096;

struct OutputFile {
    std::FILE* stream;                    // where the records go, unbuffered
    bool replacing;                       // stream is the new file, not weapon.dat itself
    PathChar new_path[OUTPUT_PATH_SIZE];  // when replacing: the new file
    PathChar file_path[OUTPUT_PATH_SIZE]; // weapon.dat, or the file its links lead to
    // open_output failed because another program has weapon.dat open and
    // shares it with no one who would replace it (Windows).
    bool held_by_another_program;
#ifdef _WIN32
    // When replacing: the new file, marked for deletion until it is moved
    // into place, so that it goes with the process however that ends; and
    // weapon.dat, held open until then. Handles of their own, apart from
    // the stream's.
    void* new_file;
    void* old_file;
#endif
};

// Opens `path` for the records. Returns false, with nothing created or
// changed, when weapon.dat cannot be written (a directory, no access,
// another program holding it), or when it is the very file that `table`
// reads, which writing would destroy.
bool open_output(const char* path, std::FILE* table, OutputFile& output);

// After the last record was written: closes the stream and, when
// replacing, puts the new file in weapon.dat's place. Returns false when
// either fails; weapon.dat then is as it was and the new file is gone.
bool finish_output(OutputFile& output);

// After a failure: closes the stream and removes the new file, or, in
// place, cuts the file back to its last whole record.
void abandon_output(OutputFile& output);
