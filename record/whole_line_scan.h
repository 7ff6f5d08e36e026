// The fast paths of the line scan, for a line that lies whole in memory
// with its line feed and SCAN_SLACK bytes behind it. They store exactly
// what the exact scan (line_scan.cpp) stores; the tests and the fuzz target
// hold every path to that. Internal to record/.
//
// The scalar path reads a word at a time. The line feed stops every loop,
// so none of them checks for the end of the bytes.
//
// The vector paths, AVX-512, AVX2 and SSE4.1 (the same with narrower
// vectors), work in two stages, because the scalar path's cost is a chain:
// each value's start waits on the end of the one before.
//   1. Two 64-byte windows, one from the line's start for the name and one
//      from the name's end for the values, are classified with vectors into
//      bitmasks, one bit a byte: bytes of 0x20 or less, spaces and tabs,
//      digits, signs. From those bits come where the name ends and where
//      each value starts, with no byte-by-byte loop.
//   2. Every value word is checked against the bits at once. The eleven
//      values, now independent of one another, are then converted several
//      to a vector, a value's word in each lane: its digits are found and
//      moved to the top of the lane there, and combined by multiply-add.
//      (The AVX2 path fills each lane with the eight bytes that end with
//      its value, whose digits are at the top already.)
// A line that the first stage cannot vouch for is left whole to the scalar
// path: leading white space, a control byte where a field ends, fields
// that run past their window, fewer than eleven values, separators other
// than spaces and tabs, a value that is not a plain number of at most eight
// bytes, a name to cut. So the vector paths need no rule of their own for
// anything unusual.
#pragma once

#include "byte_source.h"
#include "weapon_record.h"

// Returned by a path that leaves the line to the next one.
inline constexpr int SCAN_NOT_ON_THIS_PATH = -2;

// Scans the line at `next` into `record` and returns what
// parse_weapon_line returns. `stop` is set to where the scan stopped, at or
// before the line's line feed. With `spaced`, underscores in the name are
// stored as spaces, as replace_underscores would make them.
int whole_line_scan_scalar(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop, bool spaced);

// As whole_line_scan_scalar, or SCAN_NOT_ON_THIS_PATH, with the record
// untouched, for a line that it leaves to the scalar path. Call it only
// where whole_line_scan_avx2_available().
int whole_line_scan_avx2(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop, bool spaced);

// The converter's block form of the AVX2 path: every whole line of the
// block in one loop, a line at a time, each record written straight into
// `out`, the name kept in two vectors from line to line with the bytes
// behind its zero as the record carried over has them. A line that the
// vector stages leave goes to the scalar path on that record. Takes and
// returns what whole_lines_avx512 does. (A line-feed index first, as that
// path has, took longer with AVX2: the README's speed section.)
std::size_t whole_lines_avx2(const unsigned char*& next, const unsigned char* lines_end, WeaponRecord& record,
                             unsigned char* out, std::size_t room);

// True where the CPU has AVX2 (with BMI1 and BMI2) and the build has the
// AVX2 path: x86-64 with a compiler that has target attributes, not a
// scalar-only build, and not the Windows build, whose compiler does not
// align the stack for the 32-byte registers it spills (record/CMakeLists.txt).
bool whole_line_scan_avx2_available();

// The AVX2 path's stages with AVX-512 (F, BW, VL, VBMI and VBMI2, with
// BMI1 and BMI2): one 64-byte vector for each window, compared straight
// into mask registers; the values' starts and ends lined up a byte a value
// by compressing the window's byte numbers, and their digits gathered into
// a lane each by a byte permutation. Built and available as the AVX2 path
// is, for a CPU that has all of those.
int whole_line_scan_avx512(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop, bool spaced);
bool whole_line_scan_avx512_available();

// The converter's block form of the AVX-512 path. It works a stretch of
// the block at a time, in two steps (not the stages above, which each line
// goes through within the second):
//   the line-feed index: the line feeds of the stretch, up to
//      STRETCH_LINE_FEEDS of them, found by one compare of each 64-byte
//      chunk and kept in a table (line_feed_index.h); a stretch ends before
//      a line with two chunks in a row without one, which is parsed alone,
//      its line feed found from where its scan stopped, as a line at a
//      time finds it, so that a long line is not read twice;
//   the parse: each line from its start, known from the table, so that no
//      line's parse waits on the one before; its record is written
//      straight into `out`. The name is kept in a vector from line to line
//      with the bytes behind its zero as the record carried over has them;
//      a line that the vector stages leave goes to the scalar path on that
//      record.
// It converts the lines that start at `next`, before `lines_end`, which
// must be a source's whole_lines_end, as many as `room` records take, each
// stored as encode_weapon_record lays it out and spaced as
// convert_weapon_line spaces it. `record` is the record carried over, and
// is left as the last line made it. Returns the number of records written
// and moves `next` to the start of the next line. (The same two steps with
// AVX2 took longer than its line at a time: the README's speed section.)
std::size_t whole_lines_avx512(const unsigned char*& next, const unsigned char* lines_end, WeaponRecord& record,
                               unsigned char* out, std::size_t room);

// The parse's way to the scalar path: `record`, as the line before left
// it, takes the line at `line`, spaced, and goes to `out`. Returns where
// the scan stopped, at or before the line feed.
const unsigned char* whole_line_to_block_scalar(const unsigned char* line, WeaponRecord& record, unsigned char* out);

// The AVX2 path's stages with 128-bit vectors, where the CPU has SSE4.1
// and the build has the path (as for AVX2, the Windows build included);
// the Windows build's fastest path.
int whole_line_scan_sse41(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop, bool spaced);
bool whole_line_scan_sse41_available();
