/*
 * Counts the bytes written and, on Linux, requests write-back of everything since the last request
 * once a stride has gathered.
 */
#include "write_back.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

void note_written(WriteBack& write_back, std::FILE* file, std::size_t count)
{
    write_back.written += count;
#if defined(__linux__)
    // With blocks of 299,008 bytes, the 29th write is the first to reach 8 MiB.
    if (write_back.unable || write_back.written - write_back.started < WRITE_BACK_STRIDE) {
        return;
    }
    auto from = static_cast<off64_t>(write_back.started);
    auto length = static_cast<off64_t>(write_back.written - write_back.started);
    write_back.unable = sync_file_range(fileno(file), from, length, SYNC_FILE_RANGE_WRITE) != 0;
    write_back.started = write_back.written;
#else
    (void)file;
#endif
}
