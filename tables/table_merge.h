// A field-by-field three-way merge of mods against the table they started
// from: each mod's differences from BASE (table_diff.h), put together.
//
// For every record and field (a name is one field): BASE's when no mod
// changed it; a mod's when one did, or when several changed it to the
// same value; a conflict when two changed it to different values.
// Records added at the same place by several mods are taken once when
// they are the same, else a conflict. A record a mod removes goes when no
// other mod changed it or added records from there on, else a conflict. A
// run a mod moved (by an insertion or a removal before it) is a conflict
// when another mod changed or removed one of its records.
#pragma once

#include "record_fields.h"
#include "table_input.h"
#include "weapon_record.h"

#include <string>
#include <vector>

struct MergeInput {
    std::string shown; // its name, escaped for the terminal
    std::vector<WeaponRecord> records;
};

// A mod, read as it is merged: only its differences from BASE are held.
struct ModInput {
    std::string shown;
    TableInput* input;
};

enum MergePreference {
    PREFER_NONE,  // a conflict stays one
    PREFER_FIRST, // settled for the mod given first among those in it
    PREFER_LAST,  // or last
};

// What became of one mod's changes.
struct ModTally {
    unsigned long fields_changed; // fields of BASE's records it changed
    unsigned long taken;          // of them, in the merged table without a conflict
    unsigned long settled;        // won a conflict by the preference
    unsigned long lost;           // lost one
    unsigned long in_conflict;    // in a conflict left unsettled
    unsigned long records_added;
    unsigned long records_removed;
};

struct MergeResult {
    std::vector<WeaponRecord> records;
    // Each conflict, in record order: "record 12 (Long sword): value 3:
    // base 1, a.txt 2, b.dat 3", with "; settled for a.txt" when settled.
    std::vector<std::string> conflicts;
    unsigned long unsettled;
    std::vector<ModTally> tallies; // one a mod, in their order
};

// Reads each mod to its end, after the one before. A failed read of one
// is for the caller to find in its input.
MergeResult merge_tables(const MergeInput& base, const std::vector<ModInput>& mods, MergePreference preference,
                         const ValueNames& value_names);
