/*
 * Sorts messages into kinds, then decides for each problem whether it is told in full or only
 * counted. `last_full_line` is shared by all kinds, so problems must arrive in line order.
 */
#include "problem_kinds.h"

std::string problem_kind_of(const std::string& message)
{
    std::string kind;
    for (std::size_t at = 0; at < message.size(); ++at) {
        char byte = message[at];
        if (byte == '"') {
            for (++at; at < message.size() && message[at] != '"'; ++at) {
                // Steps over the character after a backslash, so that an escaped quote does not
                // end the quoted text.
                at += message[at] == '\\' ? 1 : 0;
            }
            kind += "\"\"";
            if (message.compare(at + 1, 3, "...") == 0) {
                at += 3;
            }
        } else if (byte < '0' || byte > '9') {
            kind += byte;
        }
    }
    return kind;
}

bool count_problem(ProblemKinds& kinds, unsigned long line, const std::string& message)
{
    auto [entry, is_new] = kinds.kind_index.try_emplace(problem_kind_of(message), kinds.kinds.size());
    if (is_new) {
        kinds.kinds.push_back(ProblemKind{0, 0, {}});
    }
    ProblemKind& kind = kinds.kinds[entry->second];
    // Several problems of one kind on one line count as one line.
    bool new_line = kind.last_line != line;
    if (new_line) {
        ++kind.lines;
        kind.last_line = line;
    }
    if (kinds.tell_all || kind.lines <= LINES_TOLD_IN_FULL) {
        kinds.last_full_line = line;
        return true;
    }
    if (new_line) {
        // A range of counted lines never spans a line told in full.
        if (kind.counted.empty() || kinds.last_full_line > kind.counted.back().last_line) {
            kind.counted.push_back(CountedRange{line, 0, 0, message});
        }
        CountedRange& range = kind.counted.back();
        range.last_line = line;
        ++range.lines;
    }
    return false;
}
