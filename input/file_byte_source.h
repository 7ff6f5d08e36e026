// A ByteSource that reads a file in large blocks.
#pragma once

#include "byte_source.h"

#include <cstddef>
#include <cstdio>

// Large blocks keep system calls rare; 128 KiB matches what a plain
// user-space copy uses and keeps a run well under a megabyte.
inline constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{128} * 1024;

struct FileByteSource {
    ByteSource source;
    std::FILE* file;
    // Set once the file has no more bytes to give, by its end or by a
    // failed read; the file is not asked again after that.
    bool ended;
    // The errno of the failed read, or 0 when no read failed.
    int read_error;
    unsigned char block[INPUT_BLOCK_SIZE];
};

// Starts `reader` at the beginning of `file`, which it reads unbuffered
// into its own block. The file stays the caller's to close.
void attach_file_byte_source(FileByteSource& reader, std::FILE* file);
