// The scan of one line of "w.txt" into a WeaponRecord.
//
// A line runs up to and including its line feed (0x0A), or to the end of
// the input. It holds optional white space, a name, then eleven whole
// decimal numbers separated by white space. White space is exactly 0x09,
// 0x0B, 0x0C, 0x0D and 0x20 (and the line feed, which ends the line). A
// zero byte ends the line's text. Every other byte is text.
//
// The scan fills the record's fields left to right and stops at the first
// one that it cannot fill; that field and all later ones keep what they
// held, so a short line repeats the rest of the line before it.
//
// - The name is the first run of text bytes. Its first NAME_MAX_LENGTH bytes
//   are stored, followed by a zero byte; the rest of a longer name is skipped.
//   Underscores are stored as they are (see replace_underscores).
// - A value is an optional "+" or "-" directly followed by decimal digits,
//   however many. It is stored as the low 16 bits of its value with the sign
//   applied: 32768 is stored as -32768, 65536 as 0, 4294967296 as 0.
// - A value ends at its first non-digit byte, where the next field starts:
//   "12abc" stores 12, and the next value then finds a letter and stops.
// - Nothing after the eleventh value is read.
//
// Whatever the scan stops at, it leaves the source at the start of the next
// line. It holds no line in memory, so a line may be of any length.
#pragma once

#include "byte_source.h"
#include "weapon_record.h"

#include <cstddef>
#include <cstdint>

// The line held nothing but white space: nothing was stored.
inline constexpr int SCAN_BLANK_LINE = -1;

// How a line that lies whole in its block is read. Every path stores the
// same bytes; they differ only in speed.
enum ScanPath {
    SCAN_PATH_BEST = 0,   // the fastest that this CPU and build offer: what the programs use
    SCAN_PATH_EXACT = 1,  // byte by byte, as for a line that crosses a block's end
    SCAN_PATH_SCALAR = 2, // a word at a time, on any CPU
    SCAN_PATH_AVX2 = 3,   // 256-bit vectors, on x86-64 with AVX2, not in the Windows build
    SCAN_PATH_SSE41 = 4,  // 128-bit vectors, on x86-64 with SSE4.1
    SCAN_PATH_AVX512 = 5, // 512-bit vectors, on x86-64 with AVX-512 (F, BW, VL, VBMI, VBMI2), as AVX2
};

// True when `path` can run here; SCAN_PATH_BEST always can.
bool scan_path_available(ScanPath path);

// The path that SCAN_PATH_BEST stands for here: AVX-512, AVX2, SSE4.1 or
// scalar.
ScanPath fastest_scan_path();

// Scans one line from `line` into `record`. Returns the number of fields
// stored, 1 (the name alone) to 1 + VALUE_COUNT, or SCAN_BLANK_LINE. Call
// it only when the source is not at its end (byte_source_at_end), and
// with a path that is available.
int parse_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path = SCAN_PATH_BEST);

// parse_weapon_line followed by replace_underscores, in one: the record as
// convert_weapons stores it. The fast paths turn underscores into spaces
// as they copy the name.
int convert_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path = SCAN_PATH_BEST);

// The converter's loop over a block: converts the lines that lie whole
// in the source's block (those that start before whole_lines_end), from
// `next`, as convert_weapon_line would one after another with the same
// `record`, until the whole lines or `room` run out, and writes each
// line's record as encode_weapon_record does, one after another, from
// `out`. Returns the number of records written; `record` is left as the
// last line made it, and the source at the next line. The AVX-512 path
// indexes the line feeds of a stretch of the block before it parses its
// lines, and the AVX2 path converts them in one loop of its own, both
// writing each record straight into `out` (record/whole_line_scan.h); the
// others go a line at a time. The line across the block's end is
// convert_weapon_line's.
std::size_t convert_whole_lines(ByteSource& source, WeaponRecord& record, unsigned char* out, std::size_t room,
                                ScanPath path = SCAN_PATH_BEST);

// Why a scan stopped before it had read all eleven values.
enum ScanStop {
    SCAN_STOP_NONE = 0,         // all eleven values were read
    SCAN_STOP_END_OF_LINE = 1,  // the line ended where a field should be
    SCAN_STOP_ZERO_BYTE = 2,    // a zero byte ended the line's text there
    SCAN_STOP_NOT_A_NUMBER = 3, // the place of a value held something else
};

// Enough for a report to quote what stopped a scan.
inline constexpr std::size_t SCAN_EXCERPT_SIZE = 20;

// The first bytes of a word from the line, for a report to quote.
struct ScanExcerpt {
    unsigned char bytes[SCAN_EXCERPT_SIZE];
    std::size_t length;
    bool cut; // the word went on past the excerpt
};

// What explain_weapon_line saw, beyond what it stored.
struct LineScanReport {
    int fields_stored;          // as parse_weapon_line returns
    ScanStop stop;              // why the scan stopped early; for a blank line, what ended it
    std::size_t stop_value;     // the value it stopped at, 1 to VALUE_COUNT
    ScanExcerpt excerpt;        // SCAN_STOP_NOT_A_NUMBER: the word found there
    std::size_t name_length;    // the name's length in the line, before any cut
    unsigned char byte_cut_off; // the first byte of the name that the cut dropped
    std::uint16_t out_of_range; // bit i: value i+1 lies outside -32768..32767
    bool twelfth_number;        // a number follows the eleventh value, with no carriage return between
    // The first value that text follows directly, with no white space
    // between ("2.5", "12kg"), 1 to VALUE_COUNT, or 0; and its whole word.
    std::size_t glued_value;
    ScanExcerpt glued_word;
    // Every such value: bit i for value i+1, whose whole word is
    // glued_words[i]. The rest of a word read as the next value ("5-3")
    // belongs to the word, not to a glued value of its own.
    std::uint16_t glued_values;
    ScanExcerpt glued_words[VALUE_COUNT];
    // The first value whose gap held two tabs in a row (an empty cell of a
    // tab-separated export), with text after the gap, 1 to VALUE_COUNT, or 0.
    std::size_t empty_cell_value;
    // A carriage return inside the line, with text after it: the number
    // of fields stored before it, SCAN_PAST_THE_FIELDS when it lies in
    // what the scan skipped after its last field (right after the eleventh
    // value too), or 0 when there is none.
    int carriage_return_after;
};

inline constexpr int SCAN_PAST_THE_FIELDS = 2 + static_cast<int>(VALUE_COUNT);

// Scans exactly as parse_weapon_line does, storing the same bytes and
// returning the same count, and fills `report` as well.
int explain_weapon_line(ByteSource& line, WeaponRecord& record, LineScanReport& report);
