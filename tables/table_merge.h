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
//
// BASE and the mods are read once, side by side, in record order, and
// each merged record is given out as soon as it is settled. Only a
// removal waits on what follows (whether another mod adds records after
// it): its conflict is told once that is known, and, when a preference
// could settle it either way, the merged records from it on are held
// until then.
#pragma once

#include "record_fields.h"
#include "table_diff.h"
#include "table_input.h"
#include "weapon_record.h"

#include <string>
#include <vector>

// Where the merged records go, in record order.
struct MergedRecords {
    void (*take)(void* context, const WeaponRecord& record);
    void* context;
};

// A mod, read once, beside BASE.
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

// A conflict, told as its place, ": " and its message: "record 12 (Long
// sword): value 3: base 1, a.txt 2, b.dat 3", with "; settled for a.txt"
// when settled.
struct MergeConflict {
    unsigned long record; // numbered from 1
    std::string place;
    std::string message;
};

struct MergeResult {
    unsigned long records;                // in the merged table
    std::vector<MergeConflict> conflicts; // in record order

    unsigned long unsettled;
    std::vector<ModTally> tallies; // one a mod, in their order
};

// Reads BASE and every mod once, side by side, giving `merged` each
// record of the merged table in order (conflicts left standing keep
// BASE's field). A failed read ends a table there; it is for the caller
// to find in its inputs.
MergeResult merge_tables(RecordSource base, const std::vector<ModInput>& mods, MergePreference preference,
                         const ValueNames& value_names, MergedRecords merged);
