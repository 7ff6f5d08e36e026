// The two files a weapon table is kept in, read into records: a w.txt as
// convert_weapons converts it, and a weapon.dat as it is stored.
#pragma once

#include "byte_source.h"
#include "weapon_record.h"

#include <cstddef>
#include <vector>

// Takes the next record's bytes from a weapon.dat into `record`. Returns
// how many bytes it found: RECORD_SIZE for a whole record, fewer when
// the source ends inside one (`record` is then untouched), 0 at the end.
std::size_t take_stored_record(ByteSource& source, WeaponRecord& record);

// Every whole record of a weapon.dat; `*part_bytes` is what follows the
// last whole one (0 to RECORD_SIZE - 1).
std::vector<WeaponRecord> read_stored_records(ByteSource& source, std::size_t* part_bytes);

// The records that convert_weapons makes of the w.txt in `table`, one a
// line, each scanned over the one before.
std::vector<WeaponRecord> convert_table_records(ByteSource& table);
