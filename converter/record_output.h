// Gathering records into large blocks for an unbuffered output stream.
//
// Each full block goes out in one write; after each, the file's write-back
// is started as far as it has been written (write_back.h), so that the
// kernel writes the table out while the scan goes on.
#pragma once

#include "file_byte_source.h"
#include "weapon_record.h"
#include "write_back.h"

#include <cstddef>
#include <cstdio>

#if defined(__linux__)
// A whole number both of records and of 4 KiB pages (4096 records, 299,008
// bytes): every write but the last ends on a page's end, so the page cache
// never takes a page in two writes.
inline constexpr std::size_t OUTPUT_BLOCK_RECORDS = 4096;
#else
// As many whole records as fit in an input block, so that each write moves
// as much as each read and ends on a record's end.
inline constexpr std::size_t OUTPUT_BLOCK_RECORDS = INPUT_BLOCK_SIZE / RECORD_SIZE;
#endif
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = OUTPUT_BLOCK_RECORDS * RECORD_SIZE;

struct RecordOutput {
    std::FILE* file;
    std::size_t used; // bytes of block filled
    WriteBack write_back;
    unsigned char block[OUTPUT_BLOCK_SIZE];
};

// Starts gathering records for `file`, which must be unbuffered and is
// written from its start.
void start_record_output(RecordOutput& output, std::FILE* file);

// Appends the record's bytes; false when a write failed.
bool append_record(RecordOutput& output, const WeaponRecord& record);

// Room for records at output.block + output.used, written out first when
// the block is full: how many more fit, or 0 when that write failed. Whoever
// fills it adds RECORD_SIZE to `used` for each record.
std::size_t make_record_room(RecordOutput& output);

// Writes what is gathered and flushes the stream; false when that failed.
bool finish_record_output(RecordOutput& output);
