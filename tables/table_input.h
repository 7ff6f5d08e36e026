// A weapon table read record by record, in record order, whichever form
// it is kept in: a weapon.dat as stored, a w.txt as convert_weapons
// converts it. Nothing but the bytes at hand is held, so tables of any
// size can be read side by side.
#pragma once

#include "file_byte_source.h"
#include "weapon_record.h"

#include <cstddef>
#include <cstdio>

enum TableForm {
    TABLE_FORM_JUDGED = 0, // by its first bytes, as check_weapons judges a table: binary data is a weapon.dat
    TABLE_FORM_STORED = 1, // a weapon.dat (--binary)
    TABLE_FORM_TEXT = 2,   // a w.txt (--text)
};

// Plain lines of a w.txt are converted this many at a time, by the
// converter's loop over a block, which is quicker than a line at a time:
// as many as that loop indexes the line feeds of at once.
inline constexpr std::size_t PLAIN_RUN_RECORDS = 128;

struct TableInput {
    FileByteSource bytes;
    bool text;                          // read as a w.txt
    bool unreadable_text;               // UTF-16, UTF-32 or a zip archive: no line converts as written
    bool marked;                        // a UTF-8 byte-order mark, which the first name takes in
    WeaponRecord scanned;               // text: what each line is scanned over
    unsigned long records;              // records read so far
    unsigned long lines_not_as_written; // text: lines whose record is not what their text says
    std::size_t part_bytes;             // a weapon.dat: what follows its last whole record
    // text: the records of plain lines converted ahead, as weapon.dat
    // holds them, and the next of them to give out
    unsigned char plain_run[PLAIN_RUN_RECORDS * RECORD_SIZE];
    std::size_t plain_run_records;
    std::size_t plain_run_next;
};

// Starts reading `file`, which stays the caller's to close. `input` is
// large (its block): give it static storage or the heap.
void start_table_input(TableInput& input, std::FILE* file, TableForm form);

// Reads the next record into `record`. False at the end of the table or
// after a failed read (bytes.read_error then tells why).
bool next_table_record(TableInput& input, WeaponRecord& record);
