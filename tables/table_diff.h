// The differences between two weapon tables, record by record, read side
// by side in record order.
//
// Records are compared by their fields (record_fields.h). Where they
// differ, the diff looks for the rest of OLD further on in NEW (records
// inserted) or the rest of NEW further on in OLD (records removed), up
// to MOVE_LIMIT places, and takes the nearest move where the record
// agrees and so do most of the MOVE_CONFIRMATION records from it (or of
// those up to a table's end), unless most of them agree where they are;
// otherwise the records are told as changed. Records are numbered as in
// NEW, but for those only in OLD. The records that agree after a move
// are told as one moved run.
#pragma once

#include "table_input.h"
#include "weapon_record.h"

#include <cstddef>
#include <vector>

// How far a run of records may have moved and still be recognised: the
// records of each table within this distance are held at once.
inline constexpr unsigned long MOVE_LIMIT = 1000;
// Records that are compared before a move is taken, so that a record
// repeated nearby is not taken for one, and a change just after an
// insertion does not hide it.
inline constexpr unsigned long MOVE_CONFIRMATION = 8;

enum DiffEventKind {
    DIFF_CHANGED, // old_record became new_record, at new_number
    DIFF_ADDED,   // new_record, at new_number, is only in NEW
    DIFF_REMOVED, // old_record, at old_number, is only in OLD
    DIFF_MOVED,   // OLD's records old_number to old_last are the same in NEW, `shift` places on
};

struct DiffEvent {
    DiffEventKind kind;
    unsigned long old_number; // from 1
    unsigned long new_number;
    unsigned long old_last;
    long shift;                  // DIFF_MOVED: positive down (records inserted before), negative up
    unsigned long cause_number;  // DIFF_MOVED: where the insertion (NEW's number) or removal (OLD's) was, or 0
    unsigned long cause_records; // how many records it inserted or removed
    const WeaponRecord* old_record;
    const WeaponRecord* new_record;
};

// Where the differences go, in record order.
struct DiffSink {
    void (*tell)(void* context, const DiffEvent& event);
    void* context;
};

struct DiffCounts {
    unsigned long old_records;
    unsigned long new_records;
    // Records that are not the same weapon in both: added, removed, or
    // under another name.
    unsigned long records_unmatched;
    unsigned long records_moved;
};

// Where a table's records come from, in record order: false at its end.
struct RecordSource {
    bool (*next)(void* context, WeaponRecord& record);
    void* context;
};

// One table's records within MOVE_LIMIT of where the diff has got to.
struct RecordWindow {
    RecordSource source;
    std::vector<WeaponRecord> records;
    std::vector<unsigned long long> hashes;
    unsigned long first; // the index, from 0, of records[0]
    bool ended;
};

struct MovedRun {
    unsigned long first; // OLD's index, from 0
    unsigned long records;
    unsigned long cause_number;
    unsigned long cause_records;
};

// A diff under way, taken a step at a time, so that several can be read
// side by side.
struct TableDiff {
    DiffSink sink;
    RecordWindow* old_window; // its own, or one that several diffs of OLD share
    RecordWindow own_old_window;
    RecordWindow new_window;
    unsigned long old_index; // OLD's next record, from 0
    unsigned long new_index;
    MovedRun run; // the records of the moved run so far, in OLD
    long last_move;
    DiffCounts counts; // whole once it has ended
    bool ended;
};

// `diff` stays where it is while it is stepped: it points into itself.
void start_table_diff(TableDiff& diff, RecordSource old_source, RecordSource new_source, DiffSink sink);

// The same over OLD's records held in `old_window`, which several diffs
// read side by side: its caller lets go of the records that none of them
// needs any more (drop_window_before).
void start_diff_over(TableDiff& diff, RecordWindow& old_window, RecordSource new_source, DiffSink sink);

RecordWindow record_window_over(RecordSource source);

// True when the table has a record at `index`, read on as far as it.
bool window_has_record(RecordWindow& window, unsigned long index);

const WeaponRecord& window_record(const RecordWindow& window, unsigned long index);

// Lets go of the records before `index`, once enough have gathered.
void drop_window_before(RecordWindow& window, unsigned long index);

// Takes the next record of either table, or a move's, telling `sink` what
// it finds: old_index grows by one, or by a removal's records, or stays
// while records are added. False, with nothing done, once both tables
// have ended and the last run is told.
bool step_table_diff(TableDiff& state);

// True when OLD's record `old_index`, the last one the diff has taken, is
// in the moved run under way; `move` is then its DIFF_MOVED event as it
// stands (old_last the last record so far).
bool moved_record(const TableDiff& diff, unsigned long old_index, DiffEvent& move);

// True when NEW has no record left to tell as added.
bool adds_no_more(const TableDiff& diff);

// Tells every difference between the two tables to `sink`.
DiffCounts diff_tables(TableInput& old_table, TableInput& new_table, DiffSink sink);
