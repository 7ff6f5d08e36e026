#include "table_merge.h"

#include "table_diff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// One mod's differences from BASE, by BASE's record index.
struct ModChanges {
    std::unordered_map<std::size_t, WeaponRecord> changed;
    std::vector<std::size_t> removed; // in record order
    // Each moved run: its first and last index, and its move.
    std::vector<std::pair<std::size_t, std::size_t>> moved_runs;
    std::vector<std::string> moves; // "moved down by 1 (a record inserted at 12?)", a run each
    std::size_t next_run;           // the first run that may hold the record being merged
    std::map<std::size_t, std::vector<WeaponRecord>> inserted; // before BASE's record index
};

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

void take_difference(void* context, const DiffEvent& event)
{
    auto& changes = *static_cast<ModChanges*>(context);
    switch (event.kind) {
    case DIFF_CHANGED:
        changes.changed[event.old_number - 1] = *event.new_record;
        break;
    case DIFF_ADDED:
        changes.inserted[event.old_number - 1].push_back(*event.new_record);
        break;
    case DIFF_REMOVED:
        changes.removed.push_back(event.old_number - 1);
        break;
    case DIFF_MOVED:
        changes.moves.push_back(move_text(event));
        changes.moved_runs.emplace_back(event.old_number - 1, event.old_last - 1);
        break;
    }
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

} // namespace

struct ModChangesHeld {
    std::vector<ModChanges> mods;
};

namespace {

struct Merge {
    MergedRecords merged;
    const std::vector<ModInput>& mods;
    MergePreference preference;
    const ValueNames& value_names;
    std::vector<ModChanges>& changes;
    MergeResult result;
};

bool removes(const ModChanges& changes, std::size_t index)
{
    return std::binary_search(changes.removed.begin(), changes.removed.end(), index);
}

void take(Merge& merge, const WeaponRecord& record)
{
    ++merge.result.records;
    merge.merged.take(merge.merged.context, record);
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

void merge_insertions(Merge& merge, std::size_t at)
{
    std::vector<std::size_t> adding;
    for (std::size_t mod = 0; mod < merge.mods.size(); ++mod) {
        if (merge.changes[mod].inserted.contains(at)) {
            adding.push_back(mod);
        }
    }
    if (adding.empty()) {
        return;
    }
    const std::vector<WeaponRecord>& first = merge.changes[adding.front()].inserted[at];
    bool same = true;
    for (std::size_t mod : adding) {
        same = same && same_records(merge.changes[mod].inserted[at], first);
    }
    long winner = -1;
    if (!same) {
        std::string message = "added:";
        for (std::size_t mod : adding) {
            const std::vector<WeaponRecord>& records = merge.changes[mod].inserted[at];
            message += (mod == adding.front() ? " " : ", ") + merge.mods[mod].shown + " " + name_of(records.front());
            if (records.size() > 1) {
                message += " and " + std::to_string(records.size() - 1) + " more";
            }
        }
        winner = tell_conflict(merge, at, "record " + std::to_string(at + 1), message, adding);
    }
    for (std::size_t mod : adding) {
        std::size_t count = merge.changes[mod].inserted[at].size();
        bool taken = same || static_cast<long>(mod) == winner;
        merge.result.tallies[mod].records_added += taken ? count : 0;
        if (!same) {
            ModTally& tally = merge.result.tallies[mod];
            (winner < 0 ? tally.in_conflict : (taken ? tally.settled : tally.lost)) += count;
        }
    }
    const std::vector<WeaponRecord>& kept =
        same ? first : merge.changes[static_cast<std::size_t>(winner < 0 ? adding.front() : winner)].inserted[at];
    for (const WeaponRecord& record : kept) {
        take(merge, record);
    }
}

const WeaponRecord* changed_record(const ModChanges& changes, std::size_t index)
{
    auto found = changes.changed.find(index);
    return found == changes.changed.end() ? nullptr : &found->second;
}

// The move of the run that holds record `index`, or null. The runs come
// in record order, and so do the questions.
const std::string* move_of(ModChanges& changes, std::size_t index)
{
    while (changes.next_run < changes.moved_runs.size() && changes.moved_runs[changes.next_run].second < index) {
        ++changes.next_run;
    }
    bool inside = changes.next_run < changes.moved_runs.size() && changes.moved_runs[changes.next_run].first <= index;
    return inside ? &changes.moves[changes.next_run] : nullptr;
}

// Records added at `index` or after it, whose numbers a removal there
// would move.
bool inserts_from(const ModChanges& changes, std::size_t index)
{
    return changes.inserted.lower_bound(index) != changes.inserted.end();
}

std::string names_of(const Merge& merge, const std::vector<std::size_t>& mods)
{
    std::string names;
    for (std::size_t mod : mods) {
        names += (names.empty() ? "" : ", ") + merge.mods[mod].shown;
    }
    return names;
}

// Merges the fields of BASE's record `index` among `changers`.
WeaponRecord merge_fields(Merge& merge, std::size_t index, const WeaponRecord& base,
                          const std::vector<std::size_t>& changers)
{
    WeaponRecord merged = base;
    for (std::size_t field = 0; field <= VALUE_COUNT; ++field) {
        std::vector<std::size_t> changing;
        bool agree = true;
        const WeaponRecord* first = nullptr;
        for (std::size_t mod : changers) {
            const WeaponRecord& record = *changed_record(merge.changes[mod], index);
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
                const WeaponRecord& record = *changed_record(merge.changes[mod], index);
                message += ", " + merge.mods[mod].shown + " " +
                           (field == 0 ? name_of(record) : std::to_string(record.values[field - 1]));
            }
            winner = tell_conflict(merge, index, record_label(index, base), message, changing);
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
        const WeaponRecord& from = *changed_record(merge.changes[source], index);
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
void tally_unmerged(Merge& merge, std::size_t index, const WeaponRecord& base, const std::vector<std::size_t>& changers,
                    long winner)
{
    for (std::size_t mod : changers) {
        unsigned long fields = fields_changed(base, *changed_record(merge.changes[mod], index));
        ModTally& tally = merge.result.tallies[mod];
        tally.fields_changed += fields;
        (winner < 0 ? tally.in_conflict : tally.lost) += fields;
    }
}

void merge_record(Merge& merge, std::size_t index, const WeaponRecord& base)
{
    std::vector<std::size_t> removers;
    std::vector<std::size_t> changers;
    std::vector<std::size_t> movers;
    std::vector<std::size_t> beside; // mods that add records from it on
    const std::string* move_told = nullptr;
    for (std::size_t mod = 0; mod < merge.mods.size(); ++mod) {
        ModChanges& changes = merge.changes[mod];
        const std::string* move = move_of(changes, index);
        bool removed = removes(changes, index);
        if (removed) {
            removers.push_back(mod);
        } else if (changed_record(changes, index) != nullptr) {
            changers.push_back(mod);
        } else if (move != nullptr) {
            movers.push_back(mod);
            move_told = move_told == nullptr ? move : move_told;
        }
        if (!removed && inserts_from(changes, index)) {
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
        long winner = tell_conflict(merge, index, record_label(index, base), message, involved);
        bool removed = winner >= 0 && removes(merge.changes[static_cast<std::size_t>(winner)], index);
        if (winner < 0 || removed) {
            tally_unmerged(merge, index, base, changers, winner);
            if (!removed) {
                take(merge, base);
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
        long winner = tell_conflict(merge, index, record_label(index, base), message, involved);
        if (winner < 0 || changed_record(merge.changes[static_cast<std::size_t>(winner)], index) == nullptr) {
            tally_unmerged(merge, index, base, changers, winner);
            changers.clear();
        }
    }
    take(merge, changers.empty() ? base : merge_fields(merge, index, base, changers));
}

// Walks BASE, merging each record and the records added before it.
bool walk_base(BaseTable base, Merge& merge)
{
    if (!base.rewind(base.context)) {
        return false;
    }
    for (ModChanges& changes : merge.changes) {
        changes.next_run = 0;
    }
    WeaponRecord record{};
    std::size_t index = 0;
    for (;; ++index) {
        merge_insertions(merge, index);
        if (!base.next(base.context, record)) {
            break;
        }
        merge_record(merge, index, record);
    }
    return true;
}

bool next_base_record(void* context, WeaponRecord& record)
{
    auto& base = *static_cast<BaseTable*>(context);
    return base.next(base.context, record);
}

} // namespace

MergeResult merge_tables(BaseTable base, const std::vector<ModInput>& mods, MergePreference preference,
                         const ValueNames& value_names, MergedRecords merged)
{
    auto held = std::make_shared<ModChangesHeld>();
    held->mods.resize(mods.size());
    Merge merge{merged, mods, preference, value_names, held->mods, {}};
    merge.result.tallies.resize(mods.size(), ModTally{});
    merge.result.base_read = true;
    for (std::size_t mod = 0; mod < mods.size() && merge.result.base_read; ++mod) {
        merge.result.base_read = base.rewind(base.context);
        diff_source_and_table(RecordSource{next_base_record, &base}, *mods[mod].input,
                              DiffSink{take_difference, &held->mods[mod]});
    }
    merge.result.base_read = merge.result.base_read && walk_base(base, merge);
    merge.result.changes = held;
    return merge.result;
}

bool merge_again(BaseTable base, const MergeResult& result, const std::vector<ModInput>& mods,
                 MergePreference preference, const ValueNames& value_names, MergedRecords merged)
{
    Merge merge{merged, mods, preference, value_names, result.changes->mods, {}};
    merge.result.tallies.resize(mods.size(), ModTally{});
    return walk_base(base, merge);
}
