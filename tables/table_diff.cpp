/*
 * Walks two tables side by side, with one index in each, and tells a sink what was added, removed,
 * changed or moved. Equal records advance both indexes; unequal ones are settled as a change in
 * place or, after a look ahead by hashes, as an insertion or removal. Sources are read forward
 * once into sliding windows, which drop what lies behind if the diff owns them. Equal records at
 * differing indexes gather into a run that is told once, before the next event or at the end. A
 * diff must be started before it is stepped, until a step returns false.
 */
#include "table_diff.h"

#include "record_fields.h"

#include <algorithm>

namespace {

// Records read ahead of the diff, beyond what a move search looks at.
constexpr unsigned long WINDOW_REACH = MOVE_LIMIT + MOVE_CONFIRMATION;
// Records behind the diff are let go this many at a time.
constexpr unsigned long WINDOW_DROP = 128;

RecordWindow window_over(RecordSource source)
{
    RecordWindow window{source, {}, {}, 0, false};
    // Room for the up to WINDOW_DROP - 1 records left behind, the current one and those read
    // ahead.
    window.records.reserve(WINDOW_REACH + WINDOW_DROP + 1);
    window.hashes.reserve(WINDOW_REACH + WINDOW_DROP + 1);
    return window;
}

// True when the table has a record at `index`, read on as far as it.
bool has_record(RecordWindow& window, unsigned long index)
{
    while (index >= window.first + window.records.size()) {
        if (window.ended) {
            return false;
        }
        // The slot is made first so that the source fills it in place. If there is no further
        // record it is taken back, and `ended` keeps the source from being asked again.
        window.records.emplace_back();
        if (!window.source.next(window.source.context, window.records.back())) {
            window.records.pop_back();
            window.ended = true;
            return false;
        }
    }
    return true;
}

// `index` must not lie before `first` and must have been reached by has_record; nothing is checked
// here. The reference holds only until the window reads on or drops records.
const WeaponRecord& record_at(const RecordWindow& window, unsigned long index)
{
    return window.records[index - window.first];
}

// The hashes are made only for a search of a move, which most records
// never meet: up to the record before `end`, of those at hand.
void hash_up_to(RecordWindow& window, unsigned long end)
{
    std::size_t wanted = std::min<std::size_t>(end - window.first, window.records.size());
    // hashes[i] belongs to records[i], and the hashes may be the shorter list; this goes on from
    // where the last call stopped.
    while (window.hashes.size() < wanted) {
        window.hashes.push_back(fields_hash(window.records[window.hashes.size()]));
    }
}

unsigned long long hash_at(RecordWindow& window, unsigned long index)
{
    hash_up_to(window, index + 1);
    return window.hashes[index - window.first];
}

void drop_before(RecordWindow& window, unsigned long index)
{
    unsigned long behind = std::min<unsigned long>(index - window.first, window.records.size());
    // Erasing shifts all that remains to the front, so it waits until a batch has gathered.
    if (behind < WINDOW_DROP) {
        return;
    }
    window.records.erase(window.records.begin(), window.records.begin() + static_cast<long>(behind));
    // Fewer hashes than records may have been made, so no more are erased than exist. Afterwards
    // both lists begin at the same record again, which `first` then names.
    window.hashes.erase(window.hashes.begin(),
                        window.hashes.begin() + static_cast<long>(std::min<std::size_t>(behind, window.hashes.size())));
    window.first += behind;
}

bool alike(const RecordWindow& old_window, unsigned long old_index, const RecordWindow& new_window,
           unsigned long new_index)
{
    return same_fields(record_at(old_window, old_index), record_at(new_window, new_index));
}

// True when OLD from `old_index` and NEW from `new_index` agree on
// most of the next MOVE_CONFIRMATION records, or of those up to a
// table's end; `at_end` is what to say when a table has ended already.
bool agree_from(RecordWindow& old_window, unsigned long old_index, RecordWindow& new_window, unsigned long new_index,
                bool at_end)
{
    unsigned long compared = 0;
    unsigned long agreeing = 0;
    for (; compared < MOVE_CONFIRMATION; ++compared) {
        if (!has_record(old_window, old_index + compared) || !has_record(new_window, new_index + compared)) {
            break;
        }
        agreeing += alike(old_window, old_index + compared, new_window, new_index + compared) ? 1 : 0;
    }
    // More than half must agree: of four compared, three are enough and two are not.
    return compared == 0 ? at_end : agreeing * 2 > compared;
}

// The index of the first record from `from` to `from + MOVE_LIMIT` whose
// hash is `hash`, or `from + MOVE_LIMIT + 1` when there is none at hand.
unsigned long find_hash(RecordWindow& window, unsigned long from, unsigned long long hash)
{
    // One past the last index to look at, held to the records already read; the search itself
    // reads nothing from the source.
    unsigned long stop = std::min<unsigned long>(from + MOVE_LIMIT + 1, window.first + window.records.size());
    hash_up_to(window, stop);
    if (from >= stop) {
        // Callers start at least one past their current index, so this result lies beyond
        // MOVE_LIMIT for them wherever the search began.
        return from + MOVE_LIMIT + 1;
    }
    auto begin = window.hashes.begin() + static_cast<long>(from - window.first);
    auto end = window.hashes.begin() + static_cast<long>(stop - window.first);
    auto found = std::find(begin, end, hash);
    return found == end ? from + MOVE_LIMIT + 1 : from + static_cast<unsigned long>(found - begin);
}

// The distance of the nearest move that agrees: inserted records in NEW
// (positive) or removed ones from OLD (negative), or 0 when none does.
long nearest_move(RecordWindow& old_window, unsigned long old_index, RecordWindow& new_window, unsigned long new_index)
{
    // Reads both tables far enough for the search and its confirmation. The results are not
    // needed, as a table may well end sooner.
    has_record(old_window, old_index + WINDOW_REACH);
    has_record(new_window, new_index + WINDOW_REACH);
    unsigned long inserted = new_index + 1;
    unsigned long removed = old_index + 1;
    for (;;) {
        // OLD's current record found further on in NEW means an insertion, and NEW's found further
        // on in OLD a removal. With A B C against X A B C, A is found one ahead in NEW and the
        // move is 1.
        inserted = find_hash(new_window, inserted, hash_at(old_window, old_index));
        removed = find_hash(old_window, removed, hash_at(new_window, new_index));
        unsigned long insertion = inserted - new_index;
        unsigned long removal = removed - old_index;
        if (insertion > MOVE_LIMIT && removal > MOVE_LIMIT) {
            return 0;
        }
        // The nearer candidate is tried first, and a tie goes to the insertion. An equal hash is
        // only a hint; agree_from compares the fields themselves.
        if (insertion <= removal) {
            if (agree_from(old_window, old_index, new_window, inserted, false)) {
                return static_cast<long>(insertion);
            }
            // Only the candidate that failed is passed over; the other side's search begins at its
            // own candidate and finds it again.
            ++inserted;
        } else {
            if (agree_from(old_window, removed, new_window, new_index, false)) {
                return -static_cast<long>(removal);
            }
            ++removed;
        }
    }
}

void tell(TableDiff& state, DiffEventKind kind)
{
    // Indexes count from 0, the numbers told from 1. The record pointers lead into the windows, so
    // a sink must copy what it wants to keep.
    DiffEvent event{kind, state.old_index + 1, state.new_index + 1, 0, 0, 0, 0, nullptr, nullptr};
    if (kind != DIFF_ADDED) {
        event.old_record = &record_at(*state.old_window, state.old_index);
    }
    if (kind != DIFF_REMOVED) {
        event.new_record = &record_at(state.new_window, state.new_index);
    }
    // The kind is tested first because only a change has both records set.
    bool renamed = kind == DIFF_CHANGED && !same_name(*event.old_record, *event.new_record);
    state.counts.records_unmatched += kind != DIFF_CHANGED || renamed ? 1 : 0;
    state.sink.tell(state.sink.context, event);
}

// The run of moved records so far, told as it will be when it ends.
DiffEvent run_event(const TableDiff& state)
{
    // Both indexes advance together during a run, so the difference holds for all of it, even when
    // asked for midway.
    long shift = static_cast<long>(state.new_index) - static_cast<long>(state.old_index);
    // With a first index of 9, three records and a shift of 2, OLD's records 10 to 12 are told as
    // starting at 12 in NEW. A negative shift wraps in the unsigned sum and comes out right.
    DiffEvent event{DIFF_MOVED,
                    state.run.first + 1,
                    state.run.first + 1 + static_cast<unsigned long>(shift),
                    state.run.first + state.run.records,
                    shift,
                    0,
                    0,
                    nullptr,
                    nullptr};
    // The cause is guessed only when one insertion or removal makes the whole move.
    if (static_cast<long>(state.run.cause_records) == (shift < 0 ? -shift : shift) &&
        (state.last_move < 0) == (shift < 0)) {
        // Two separate insertions of one record each give a shift of 2 but a cause of 1, and the
        // event then names no cause.
        event.cause_number = state.run.cause_number;
        event.cause_records = state.run.cause_records;
    }
    return event;
}

// Must be called before either index moves alone, because run_event takes the shift from the
// indexes as they stand.
void end_run(TableDiff& state)
{
    if (state.run.records == 0) {
        return;
    }
    DiffEvent event = run_event(state);
    state.counts.records_moved += state.run.records;
    state.sink.tell(state.sink.context, event);
    state.run.records = 0;
}

bool next_input_record(void* context, WeaponRecord& record)
{
    return next_table_record(*static_cast<TableInput*>(context), record);
}

DiffCounts diff_sources(RecordSource old_source, RecordSource new_source, DiffSink sink)
{
    // One state serves all calls, so a sink must not start another diff through here while this
    // one runs.
    static TableDiff state;
    start_table_diff(state, old_source, new_source, sink);
    while (step_table_diff(state)) {
    }
    return state.counts;
}

} // namespace

DiffCounts diff_tables(TableInput& old_table, TableInput& new_table, DiffSink sink)
{
    return diff_sources(RecordSource{next_input_record, &old_table}, RecordSource{next_input_record, &new_table}, sink);
}

void start_table_diff(TableDiff& diff, RecordSource old_source, RecordSource new_source, DiffSink sink)
{
    diff = TableDiff{sink, nullptr, window_over(old_source), window_over(new_source), 0, 0, {}, 0, {}, false};
    // Set after the assignment since it points into `diff` itself; a copy of a started diff would
    // still point at the first one's window.
    diff.old_window = &diff.own_old_window;
}

// The old window stays the caller's: it must outlive the diff and still hold its records from
// index 0. Stepping never drops from it, which is left to drop_window_before.
void start_diff_over(TableDiff& diff, RecordWindow& old_window, RecordSource new_source, DiffSink sink)
{
    diff = TableDiff{sink, &old_window, {}, window_over(new_source), 0, 0, {}, 0, {}, false};
}

RecordWindow record_window_over(RecordSource source)
{
    return window_over(source);
}

bool window_has_record(RecordWindow& window, unsigned long index)
{
    return has_record(window, index);
}

const WeaponRecord& window_record(const RecordWindow& window, unsigned long index)
{
    return record_at(window, index);
}

void drop_window_before(RecordWindow& window, unsigned long index)
{
    drop_before(window, index);
}

bool step_table_diff(TableDiff& state)
{
    if (state.ended) {
        return false;
    }
    if (state.old_window == &state.own_old_window) {
        drop_before(state.own_old_window, state.old_index);
    }
    drop_before(state.new_window, state.new_index);
    bool has_old = has_record(*state.old_window, state.old_index);
    bool has_new = has_record(state.new_window, state.new_index);
    if (!has_old && !has_new) {
        // The last run has no later event to close it, so it is told here, before the counts are
        // final.
        end_run(state);
        state.counts.old_records = state.old_index;
        state.counts.new_records = state.new_index;
        // Empty windows in place of the old ones let go of the records; a borrowed old window is
        // not touched.
        state.own_old_window = RecordWindow{};
        state.new_window = RecordWindow{};
        state.ended = true;
        return false;
    }
    if (has_old && has_new && alike(*state.old_window, state.old_index, state.new_window, state.new_index)) {
        // Equal records at the same index are no news; only those at differing indexes join a run.
        if (state.new_index != state.old_index) {
            if (state.run.records == 0) {
                state.run.first = state.old_index;
            }
            ++state.run.records;
        }
        ++state.old_index;
        ++state.new_index;
        return true;
    }
    // Whatever follows may part the indexes, so the run is closed first.
    end_run(state);
    if (!has_old) {
        tell(state, DIFF_ADDED);
        ++state.new_index;
        return true;
    }
    if (!has_new) {
        tell(state, DIFF_REMOVED);
        ++state.old_index;
        return true;
    }
    long move = 0;
    // Looks past the current pair. For A B C D against A X C D the records after B and X agree, so
    // B was changed in place. When nothing follows on one side, `true` makes it a change as well.
    if (!agree_from(*state.old_window, state.old_index + 1, state.new_window, state.new_index + 1, true)) {
        move = nearest_move(*state.old_window, state.old_index, state.new_window, state.new_index);
    }
    if (move == 0) {
        tell(state, DIFF_CHANGED);
        ++state.old_index;
        ++state.new_index;
        return true;
    }
    auto records = static_cast<unsigned long>(move < 0 ? -move : move);
    state.last_move = move;
    state.run.cause_records = records;
    // Taken before the loop moves the index. An insertion of two at NEW index 4 has cause number
    // 5, and its records are told as 5 and 6.
    state.run.cause_number = (move > 0 ? state.new_index : state.old_index) + 1;
    // Each record is told before its index advances, so number and pointer belong together. The
    // loop ends at the pair nearest_move found, which the next step compares.
    for (unsigned long i = 0; i < records; ++i) {
        if (move > 0) {
            tell(state, DIFF_ADDED);
            ++state.new_index;
        } else {
            tell(state, DIFF_REMOVED);
            ++state.old_index;
        }
    }
    return true;
}

bool moved_record(const TableDiff& diff, unsigned long old_index, DiffEvent& move)
{
    // Knows only the run still being gathered; for records of runs already told, the answer is
    // false.
    if (diff.run.records == 0 || old_index < diff.run.first || old_index >= diff.run.first + diff.run.records) {
        return false;
    }
    move = run_event(diff);
    return true;
}

bool adds_no_more(const TableDiff& diff)
{
    // `ended` comes first because the windows are empty by then. Before that, the window learns of
    // the end only when its source gives no further record, so this may be false for a while after
    // the last addition.
    return diff.ended ||
           (diff.new_window.ended && diff.new_index >= diff.new_window.first + diff.new_window.records.size());
}
