// The page's table of a weapon.dat: each whole record one row, its name as
// the game shows it (the name field up to its zero byte), shown by the one
// rule of escaped_text.h. The values the page reads from the records
// themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct WeaponRecord;

// Appends the record's name as the rule shows it: valid UTF-8 whole, every
// other byte and every control escaped. A field with no zero byte is
// shown whole.
void append_shown_name(std::string& out, const WeaponRecord& record);

// Reads the records from `records` and writes each row's shown name to
// `names`, one after another, and where each ends, as a 32-bit
// little-endian offset into `names`, to `name_ends`. A last record cut
// short is no row. Returns the number of rows, or -1 when a read or a
// write failed.
long write_table_rows(std::FILE* records, std::FILE* names, std::FILE* name_ends);
