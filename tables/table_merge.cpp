#include "table_merge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

namespace {

bool next_input_record(void* context, WeaponRecord& record)
{
    return next_table_record(*static_cast<TableInput*>(context), record);
}

// One mod's diff against BASE, and what it has told of BASE's records
// that the merge has not reached yet.
struct ModPass {
    TableDiff diff;
    std::deque<std::size_t> removed; // BASE's indexes, in order
    bool changed;                    // BASE's record changed_index became changed_record
    std::size_t changed_index;
    WeaponRecord changed_record;
    std::vector<WeaponRecord> inserted; // records added before BASE's record at the diff's old_index
    bool added_any;
    std::size_t last_added; // the BASE index the last added records came before
};

void take_difference(void* context, const DiffEvent& event)
{
    auto& pass = *static_cast<ModPass*>(context);
    switch (event.kind) {
    case DIFF_CHANGED:
        pass.changed = true;
        pass.changed_index = event.old_number - 1;
        pass.changed_record = *event.new_record;
        break;
    case DIFF_ADDED:
        pass.inserted.push_back(*event.new_record);
        pass.added_any = true;
        pass.last_added = event.old_number - 1;
        break;
    case DIFF_REMOVED:
        pass.removed.push_back(event.old_number - 1);
        break;
    case DIFF_MOVED:
        break; // each record of a run is asked of the diff as it is merged
    }
}

std::string move_text(const DiffEvent& event)
{
    long places = event.shift < 0 ? -event.shift : event.shift;
    std::string text = (event.shift > 0 ? "moved down by " : "moved up by ") + std::to_string(places);
    if (event.cause_number != 0) {
        text += event.cause_records == 1 ? " (a record " : " (" + std::to_string(event.cause_records) + " records ";
        text += (event.shift > 0 ? "inserted at " : "removed at ") + std::to_string(event.cause_number) + "?)";
    }
    return text;
}

bool same_records(const std::vector<WeaponRecord>& a, const std::vector<WeaponRecord>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_fields(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

enum Beside {
    BESIDE_NOT,     // removes the record, or adds no record from it on
    BESIDE_ADDS,    // adds records from it on
    BESIDE_UNKNOWN, // has not been read far enough to tell
};

// What one mod did to one of BASE's records.
struct ModFacts {
    bool removed;
    bool changed;
    WeaponRecord record; // when changed
    bool moved;
    std::string move; // when moved: "moved down by 1 (a record inserted at 12?)"
    Beside beside;
};

// What the mods did to BASE's record `index`.
struct RecordFacts {
    std::size_t index;
    WeaponRecord base;
    std::vector<ModFacts> mods;
};

// A removal whose conflict waits on mods that may yet add records after
// it. When `held` its merged record is the held one at `held_at`.
struct PendingRecord {
    RecordFacts facts;
    bool held;
    std::size_t held_at;
};

// A merged record held back, or the place of a pending one's.
struct HeldRecord {
    WeaponRecord record;
    bool present;
    bool waiting;
};

struct Merge {
    MergedRecords merged;
    const std::vector<ModInput>& mods;
    MergePreference preference;
    const ValueNames& value_names;
    MergeResult result;
    std::vector<WeaponRecord>* capture; // when set, the merged records go here instead
    std::deque<HeldRecord> held;
    std::size_t held_first; // the place of held[0] among all records ever held
    std::deque<PendingRecord> pending;
};

void give(Merge& merge, const WeaponRecord& record)
{
    ++merge.result.records;
    merge.merged.take(merge.merged.context, record);
}

void take(Merge& merge, const WeaponRecord& record)
{
    if (merge.capture != nullptr) {
        merge.capture->push_back(record);
    } else if (!merge.held.empty()) {
        merge.held.push_back(HeldRecord{record, true, false});
    } else {
        give(merge, record);
    }
}

void give_held(Merge& merge)
{
    while (!merge.held.empty() && !merge.held.front().waiting) {
        if (merge.held.front().present) {
            give(merge, merge.held.front().record);
        }
        merge.held.pop_front();
        ++merge.held_first;
    }
}

// The mod a conflict among `involved` (in the mods' order) is settled
// for, or -1 when it stays one.
long settled_for(const Merge& merge, const std::vector<std::size_t>& involved)
{
    switch (merge.preference) {
    case PREFER_FIRST:
        return static_cast<long>(involved.front());
    case PREFER_LAST:
        return static_cast<long>(involved.back());
    case PREFER_NONE:
        break;
    }
    return -1;
}

// Tells the conflict; returns the mod it is settled for, or -1.
long tell_conflict(Merge& merge, std::size_t index, std::string place, std::string message,
                   const std::vector<std::size_t>& involved)
{
    long winner = settled_for(merge, involved);
    if (winner < 0) {
        ++merge.result.unsettled;
    } else {
        message += "; settled for " + merge.mods[static_cast<std::size_t>(winner)].shown;
    }
    merge.result.conflicts.push_back(
        MergeConflict{static_cast<unsigned long>(index + 1), std::move(place), std::move(message)});
    return winner;
}

std::string record_label(std::size_t index, const WeaponRecord& record)
{
    std::string label = "record " + std::to_string(index + 1) + " (";
    append_game_name(label, record);
    return label + ")";
}

std::string name_of(const WeaponRecord& record)
{
    std::string name;
    append_quoted_name(name, record);
    return name;
}

// Merges the records that the mods add before BASE's record `at` (or
// after its last, when `at` is its length).
void merge_insertions(Merge& merge, std::vector<ModPass>& passes, std::size_t at)
{
    std::vector<std::size_t> adding;
    for (std::size_t mod = 0; mod < passes.size(); ++mod) {
        if (!passes[mod].inserted.empty()) {
            adding.push_back(mod);
        }
    }
    if (adding.empty()) {
        return;
    }
    const std::vector<WeaponRecord>& first = passes[adding.front()].inserted;
    bool same = true;
    for (std::size_t mod : adding) {
        same = same && same_records(passes[mod].inserted, first);
    }
    long winner = -1;
    if (!same) {
        std::string message = "added:";
        for (std::size_t mod : adding) {
            const std::vector<WeaponRecord>& records = passes[mod].inserted;
            message += (mod == adding.front() ? " " : ", ") + merge.mods[mod].shown + " " + name_of(records.front());
            if (records.size() > 1) {
                message += " and " + std::to_string(records.size() - 1) + " more";
            }
        }
        winner = tell_conflict(merge, at, "record " + std::to_string(at + 1), message, adding);
    }
    for (std::size_t mod : adding) {
        std::size_t count = passes[mod].inserted.size();
        bool taken = same || static_cast<long>(mod) == winner;
        merge.result.tallies[mod].records_added += taken ? count : 0;
        if (!same) {
            ModTally& tally = merge.result.tallies[mod];
            (winner < 0 ? tally.in_conflict : (taken ? tally.settled : tally.lost)) += count;
        }
    }
    const std::vector<WeaponRecord>& kept =
        same ? first : passes[static_cast<std::size_t>(winner < 0 ? adding.front() : winner)].inserted;
    for (const WeaponRecord& record : kept) {
        take(merge, record);
    }
    for (ModPass& pass : passes) {
        pass.inserted.clear();
    }
}

std::string names_of(const Merge& merge, const std::vector<std::size_t>& mods)
{
    std::string names;
    for (std::size_t mod : mods) {
        names += (names.empty() ? "" : ", ") + merge.mods[mod].shown;
    }
    return names;
}

// Merges the fields of BASE's record among `changers`.
WeaponRecord merge_fields(Merge& merge, const RecordFacts& facts, const std::vector<std::size_t>& changers)
{
    const WeaponRecord& base = facts.base;
    WeaponRecord merged = base;
    for (std::size_t field = 0; field <= VALUE_COUNT; ++field) {
        std::vector<std::size_t> changing;
        bool agree = true;
        const WeaponRecord* first = nullptr;
        for (std::size_t mod : changers) {
            const WeaponRecord& record = facts.mods[mod].record;
            bool changed = field == 0 ? !same_name(record, base) : record.values[field - 1] != base.values[field - 1];
            if (!changed) {
                continue;
            }
            if (first != nullptr) {
                agree = agree &&
                        (field == 0 ? same_name(record, *first) : record.values[field - 1] == first->values[field - 1]);
            }
            first = first == nullptr ? &record : first;
            changing.push_back(mod);
            ++merge.result.tallies[mod].fields_changed;
        }
        if (changing.empty()) {
            continue;
        }
        long winner = -1;
        if (!agree) {
            std::string message;
            if (field == 0) {
                message += "name: base " + name_of(base);
            } else {
                message += merge.value_names.names[field - 1] + ": base " + std::to_string(base.values[field - 1]);
            }
            for (std::size_t mod : changing) {
                const WeaponRecord& record = facts.mods[mod].record;
                message += ", " + merge.mods[mod].shown + " " +
                           (field == 0 ? name_of(record) : std::to_string(record.values[field - 1]));
            }
            winner = tell_conflict(merge, facts.index, record_label(facts.index, base), message, changing);
        }
        for (std::size_t mod : changing) {
            ModTally& tally = merge.result.tallies[mod];
            if (agree) {
                ++tally.taken;
            } else {
                ++(winner < 0 ? tally.in_conflict : (static_cast<long>(mod) == winner ? tally.settled : tally.lost));
            }
        }
        std::size_t source =
            agree ? changing.front() : static_cast<std::size_t>(winner < 0 ? changing.front() : winner);
        if (!agree && winner < 0) {
            continue; // nothing is written; BASE's value stands in
        }
        const WeaponRecord& from = facts.mods[source].record;
        if (field == 0) {
            std::memcpy(merged.name, from.name, NAME_FIELD_SIZE);
        } else {
            merged.values[field - 1] = from.values[field - 1];
        }
    }
    return merged;
}

unsigned long fields_changed(const WeaponRecord& base, const WeaponRecord& record)
{
    unsigned long fields = same_name(base, record) ? 0 : 1;
    for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
        fields += base.values[value] != record.values[value] ? 1 : 0;
    }
    return fields;
}

// The changers' fields of a record whose conflict they did not win: in
// conflict while it stands, lost once settled for another mod.
void tally_unmerged(Merge& merge, const RecordFacts& facts, const std::vector<std::size_t>& changers, long winner)
{
    for (std::size_t mod : changers) {
        unsigned long fields = fields_changed(facts.base, facts.mods[mod].record);
        ModTally& tally = merge.result.tallies[mod];
        tally.fields_changed += fields;
        (winner < 0 ? tally.in_conflict : tally.lost) += fields;
    }
}

// Merges BASE's record, each mod's `beside` known (BESIDE_UNKNOWN is
// taken as `unknown_as`).
void merge_record(Merge& merge, const RecordFacts& facts, Beside unknown_as)
{
    std::vector<std::size_t> removers;
    std::vector<std::size_t> changers;
    std::vector<std::size_t> movers;
    std::vector<std::size_t> beside; // mods that add records from it on
    const std::string* move_told = nullptr;
    for (std::size_t mod = 0; mod < facts.mods.size(); ++mod) {
        const ModFacts& did = facts.mods[mod];
        if (did.removed) {
            removers.push_back(mod);
        } else if (did.changed) {
            changers.push_back(mod);
        } else if (did.moved) {
            movers.push_back(mod);
            move_told = move_told == nullptr ? &did.move : move_told;
        }
        Beside adds = did.beside == BESIDE_UNKNOWN ? unknown_as : did.beside;
        if (!did.removed && adds == BESIDE_ADDS) {
            beside.push_back(mod);
        }
    }
    if (!removers.empty()) {
        for (std::size_t mod : removers) {
            ++merge.result.tallies[mod].records_removed;
        }
        if (changers.empty() && movers.empty() && beside.empty()) {
            return;
        }
        std::string message = "removed by " + names_of(merge, removers);
        message += changers.empty() ? "" : ", changed by " + names_of(merge, changers);
        message += movers.empty() ? "" : ", moved by " + names_of(merge, movers);
        message += beside.empty() ? "" : ", records added after it by " + names_of(merge, beside);
        std::vector<std::size_t> involved = removers;
        for (const std::vector<std::size_t>* others : {&changers, &movers, &beside}) {
            involved.insert(involved.end(), others->begin(), others->end());
        }
        std::sort(involved.begin(), involved.end());
        involved.erase(std::unique(involved.begin(), involved.end()), involved.end());
        long winner = tell_conflict(merge, facts.index, record_label(facts.index, facts.base), message, involved);
        bool removed = winner >= 0 && facts.mods[static_cast<std::size_t>(winner)].removed;
        if (winner < 0 || removed) {
            tally_unmerged(merge, facts, changers, winner);
            if (!removed) {
                take(merge, facts.base);
            }
            return;
        }
    }
    if (move_told != nullptr && !changers.empty()) {
        std::string message =
            *move_told + " in " + names_of(merge, movers) + ", changed by " + names_of(merge, changers);
        std::vector<std::size_t> involved = movers;
        involved.insert(involved.end(), changers.begin(), changers.end());
        std::sort(involved.begin(), involved.end());
        long winner = tell_conflict(merge, facts.index, record_label(facts.index, facts.base), message, involved);
        if (winner < 0 || !facts.mods[static_cast<std::size_t>(winner)].changed) {
            tally_unmerged(merge, facts, changers, winner);
            changers.clear();
        }
    }
    take(merge, changers.empty() ? facts.base : merge_fields(merge, facts, changers));
}

// The merged record, if any, with each mod's `beside` still unknown taken
// as `unknown_as`; what it tells and tallies is left out.
std::vector<WeaponRecord> merged_record_if(Merge& merge, const RecordFacts& facts, Beside unknown_as)
{
    MergeResult told{};
    told.tallies.resize(merge.mods.size(), ModTally{});
    std::swap(told, merge.result);
    std::vector<WeaponRecord> out;
    merge.capture = &out;
    merge_record(merge, facts, unknown_as);
    merge.capture = nullptr;
    std::swap(told, merge.result);
    return out;
}

bool same_output(const std::vector<WeaponRecord>& a, const std::vector<WeaponRecord>& b)
{
    return a.size() == b.size() && (a.empty() || same_fields(a.front(), b.front()));
}

// Merges BASE's record now, or, when a mod removes it and another may yet
// add records after it, once that is known. Without a preference a
// record so removed is left out at once: were it a conflict, it would
// stand, and nothing would be written.
void merge_or_wait(Merge& merge, RecordFacts facts)
{
    bool removed = false;
    bool unknown = false;
    for (const ModFacts& did : facts.mods) {
        removed = removed || did.removed;
        unknown = unknown || did.beside == BESIDE_UNKNOWN;
    }
    if (!removed || !unknown) {
        merge_record(merge, facts, BESIDE_NOT);
        return;
    }
    PendingRecord waiting{std::move(facts), false, 0};
    if (merge.preference != PREFER_NONE) {
        std::vector<WeaponRecord> if_none = merged_record_if(merge, waiting.facts, BESIDE_NOT);
        std::vector<WeaponRecord> if_all = merged_record_if(merge, waiting.facts, BESIDE_ADDS);
        if (same_output(if_none, if_all)) {
            for (const WeaponRecord& record : if_none) {
                take(merge, record);
            }
        } else {
            waiting.held = true;
            waiting.held_at = merge.held_first + merge.held.size();
            merge.held.push_back(HeldRecord{WeaponRecord{}, false, true});
        }
    }
    merge.pending.push_back(std::move(waiting));
}

// Settles each waiting removal whose mods have all been read far enough.
void settle_pending(Merge& merge, std::vector<ModPass>& passes)
{
    for (auto each = merge.pending.begin(); each != merge.pending.end();) {
        bool known = true;
        for (std::size_t mod = 0; mod < passes.size(); ++mod) {
            ModFacts& did = each->facts.mods[mod];
            if (did.beside != BESIDE_UNKNOWN) {
                continue;
            }
            const ModPass& pass = passes[mod];
            if (pass.added_any && pass.last_added >= each->facts.index) {
                did.beside = BESIDE_ADDS;
            } else if (adds_no_more(pass.diff)) {
                did.beside = BESIDE_NOT;
            } else {
                known = false;
            }
        }
        if (!known) {
            ++each;
            continue;
        }
        std::vector<WeaponRecord> out;
        merge.capture = &out;
        merge_record(merge, each->facts, BESIDE_NOT);
        merge.capture = nullptr;
        if (each->held) {
            HeldRecord& place = merge.held[each->held_at - merge.held_first];
            place = HeldRecord{out.empty() ? WeaponRecord{} : out.front(), !out.empty(), false};
        }
        each = merge.pending.erase(each);
    }
    give_held(merge);
}

// Reads every mod's diff up to BASE's record `index`: all it tells of
// the records before it and of those it adds before it.
void read_up_to(std::vector<ModPass>& passes, std::size_t index)
{
    for (ModPass& pass : passes) {
        while (pass.diff.old_index <= index && step_table_diff(pass.diff)) {
        }
    }
}

// True when the mod removed, changed or moved BASE's record `index`.
bool touches(const ModPass& pass, std::size_t index)
{
    const MovedRun& run = pass.diff.run;
    return (!pass.removed.empty() && pass.removed.front() == index) || (pass.changed && pass.changed_index == index) ||
           (run.records != 0 && index >= run.first && index < run.first + run.records);
}

RecordFacts facts_of(std::vector<ModPass>& passes, std::size_t index, const WeaponRecord& base)
{
    RecordFacts facts{index, base, std::vector<ModFacts>(passes.size())};
    for (std::size_t mod = 0; mod < passes.size(); ++mod) {
        ModPass& pass = passes[mod];
        ModFacts& did = facts.mods[mod];
        did.removed = !pass.removed.empty() && pass.removed.front() == index;
        if (did.removed) {
            pass.removed.pop_front();
        }
        did.changed = pass.changed && pass.changed_index == index;
        if (did.changed) {
            did.record = pass.changed_record;
            pass.changed = false;
        }
        DiffEvent move{};
        did.moved = !did.removed && !did.changed && moved_record(pass.diff, index, move);
        if (did.moved) {
            did.move = move_text(move);
        }
        if (did.removed) {
            did.beside = BESIDE_NOT;
        } else if (pass.added_any && pass.last_added >= index) {
            did.beside = BESIDE_ADDS;
        } else {
            did.beside = adds_no_more(pass.diff) ? BESIDE_NOT : BESIDE_UNKNOWN;
        }
    }
    return facts;
}

bool earlier_record(const MergeConflict& a, const MergeConflict& b)
{
    return a.record < b.record;
}

} // namespace

MergeResult merge_tables(RecordSource base, const std::vector<ModInput>& mods, MergePreference preference,
                         const ValueNames& value_names, MergedRecords merged)
{
    // BASE's records, read once for every mod's diff, from the one being
    // merged to the furthest that a diff has looked.
    RecordWindow base_window = record_window_over(base);
    std::vector<ModPass> passes(mods.size());
    for (std::size_t mod = 0; mod < mods.size(); ++mod) {
        ModPass& pass = passes[mod];
        start_diff_over(pass.diff, base_window, RecordSource{next_input_record, mods[mod].input},
                        DiffSink{take_difference, &pass});
    }
    Merge merge{merged, mods, preference, value_names, {}, nullptr, {}, 0, {}};
    merge.result.tallies.resize(mods.size(), ModTally{});
    for (std::size_t index = 0;; ++index) {
        read_up_to(passes, index);
        merge_insertions(merge, passes, index);
        std::size_t needed = index;
        for (const ModPass& pass : passes) {
            needed = pass.diff.ended ? needed : std::min<std::size_t>(needed, pass.diff.old_index);
        }
        drop_window_before(base_window, needed);
        if (!window_has_record(base_window, index)) {
            break;
        }
        const WeaponRecord& record = window_record(base_window, index);
        if (std::none_of(passes.begin(), passes.end(), [&](const ModPass& pass) { return touches(pass, index); })) {
            take(merge, record);
        } else {
            merge_or_wait(merge, facts_of(passes, index, record));
        }
        if (!merge.pending.empty()) {
            settle_pending(merge, passes);
        }
    }
    settle_pending(merge, passes);
    // A removal told once it was settled comes among its record's conflicts.
    std::stable_sort(merge.result.conflicts.begin(), merge.result.conflicts.end(), earlier_record);
    return merge.result;
}
