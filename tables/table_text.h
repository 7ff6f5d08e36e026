// A record as the line of w.txt that converts back to it, in the columns
// dump_weapons prints, and its name as a sheet's cell.
#pragma once

#include "weapon_record.h"

#include <cstddef>
#include <string>

// Columns of the printed table, wide enough for the usual names and for
// the widest value, -32768, with a space before it.
inline constexpr int NAME_COLUMNS = 20;
inline constexpr int VALUE_COLUMNS = 7;

// What a stored name holds that would not come back the same from w.txt.
struct NameFaults {
    bool no_zero_byte; // the name field holds no zero byte
    bool empty;
    bool underscore; // it would come back as a space
    bool control;    // a control byte or white space other than a space
    bool not_utf8;   // a byte of 0x80 or above that is no part of valid UTF-8
};

// True when the name comes back from w.txt as it is stored.
inline bool name_converts_back(const NameFaults& faults)
{
    return !faults.no_zero_byte && !faults.empty && !faults.underscore && !faults.control;
}

enum NameForm {
    NAME_AS_WORD, // w.txt's one word: every space an underscore
    NAME_AS_CELL, // a sheet's cell: spaces as they are, a leading or trailing one as an underscore
};

// Appends the name in `form`, and shows as \xNN every byte that would not
// come back the same (an underscore, a control byte; an empty name is
// \x00). On a terminal the name is shown by the one rule of
// escaped_text.h; to a file or a pipe bytes of 0x80 and above pass as
// they are, since a table in a Windows code page holds letters there
// (0x92 is an apostrophe) that must convert back the same. Returns the
// columns the name takes.
int append_record_name(std::string& out, const WeaponRecord& record, NameForm form, bool to_terminal,
                       NameFaults& faults);

// The most bytes append_table_line writes: every byte of the name
// escaped, its padding, the values and the byte after the last, rounded
// up.
inline constexpr std::size_t TABLE_LINE_SIZE = 512;

// Writes the record's line of w.txt at `out`, which has room for
// TABLE_LINE_SIZE bytes, without its line end: the name in NAME_COLUMNS
// columns, then each value in VALUE_COLUMNS, right-aligned as printf's
// "%7d" writes it. Returns the end of the line.
char* append_table_line(char* out, const WeaponRecord& record, bool to_terminal, NameFaults& faults);

// The same line, appended to `out`.
void append_table_line(std::string& out, const WeaponRecord& record, bool to_terminal, NameFaults& faults);
