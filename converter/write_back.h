// Starting the kernel's write-back of the output as it is written.
//
// Left to itself, Linux writes a new file's pages out only when they have
// aged or when the file is synced or renamed over an old one; the whole
// table then waits to be written at the end. Started every
// WRITE_BACK_STRIDE bytes, the writing overlaps the scan instead, and the
// final flush finds little left to do. It only starts writes (it waits for
// none, and a failure is no failure of the run: the final sync tells).
// Elsewhere than on Linux it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Large enough that the calls stay few, small enough that the disk has
// work from the first moments of a run.
inline constexpr std::uint64_t WRITE_BACK_STRIDE = std::uint64_t{8} << 20U;

struct WriteBack {
    std::uint64_t written; // bytes written to the file so far
    std::uint64_t started; // bytes whose write-back has been started
    bool unable;           // the file cannot be asked (a pipe, a device)
};

// Counts `count` more bytes written to `file` at its end, and starts
// their write-back once WRITE_BACK_STRIDE bytes have gathered.
void note_written(WriteBack& write_back, std::FILE* file, std::size_t count);
