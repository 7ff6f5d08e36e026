// The problems a companion reports on a table, condensed by kind: a
// mistake that an export made on every line is told in full on its first
// lines and then counted, so that it does not bury the rest.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// A problem of one kind is told in full on this many lines; the lines
// after them are counted.
inline constexpr unsigned long LINES_TOLD_IN_FULL = 3;

// Lines of one kind that were only counted, with no line told in full
// under any kind among them, and the first of their messages.
struct CountedRange {
    unsigned long first_line;
    unsigned long last_line;
    unsigned long lines;
    std::string first_message;
};

// The problems of one kind: the same message but for its quotes and numbers.
struct ProblemKind {
    unsigned long lines;     // lines it was found on
    unsigned long last_line; // the last of them
    std::vector<CountedRange> counted;
};

struct ProblemKinds {
    bool tell_all;                // every problem is told in full
    unsigned long last_full_line; // the last line with a problem told in full
    std::unordered_map<std::string, std::size_t> kind_index;
    std::vector<ProblemKind> kinds; // in the order they first appeared
};

// The message without what it quotes and without its numbers: what a
// mistake repeated on many lines keeps the same. A quote cut short ("..."
// after it) is of the kind of a whole one.
std::string problem_kind_of(const std::string& message);

// Counts a problem of `line`, whose lines come in order. True when it is
// to be told in full; otherwise it is counted in a range of its kind.
bool count_problem(ProblemKinds& kinds, unsigned long line, const std::string& message);
