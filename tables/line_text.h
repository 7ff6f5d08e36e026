// A ByteSource over a file that keeps the text of the line being scanned,
// for a report on what the scan's own report cannot show: the words after
// the one that stopped it, a whole line of zero bytes, the carriage
// returns of a line.
//
// The scan reads `source`; begin_line_text before each line and
// end_line_text after it frame the line. A line that lies in one block is
// seen there, uncopied; only one that crosses a block's end has its start
// copied, up to LINE_TEXT_LIMIT bytes.
#pragma once

#include "byte_source.h"
#include "file_byte_source.h"

#include <cstddef>
#include <cstdio>

// A line of a name and eleven values is far shorter; what a report looks
// at lies in the first bytes of a line.
inline constexpr std::size_t LINE_TEXT_LIMIT = 512;

struct LineTextSource {
    ByteSource source; // what the scan reads
    FileByteSource file;
    const unsigned char* line_start; // the start of the line's part in the current block
    bool crossed;                    // the line has crossed a block's end: its start is in `kept`
    std::size_t kept_length;
    unsigned char kept[LINE_TEXT_LIMIT];
    std::size_t line_length;        // the whole line's bytes, so far
    bool all_zero;                  // of a line that crossed: every byte so far is zero
    bool count_carriage_returns;    // for this line: count them as it is read
    unsigned long carriage_returns; // of a line that crossed, when counted
    unsigned char last_byte;        // of a line that crossed: its last byte so far
};

// The line just scanned: its first bytes (up to LINE_TEXT_LIMIT) and its
// length. Its bytes may lie in the source's block: they hold until the
// source is read again.
struct LineText {
    const unsigned char* bytes;
    std::size_t length;
    std::size_t line_length;
    unsigned char last_byte;        // the line's last byte, its line feed when it has one; 0 for none
    bool all_zero;                  // every byte of the line is zero
    unsigned long carriage_returns; // when they were asked for (begin_line_text)
};

// Starts `reader` at the beginning of `file`, which stays the caller's.
void attach_line_text_source(LineTextSource& reader, std::FILE* file);

// Frames the next line; `count_carriage_returns` asks for its carriage
// returns to be counted, all of them, however long the line.
void begin_line_text(LineTextSource& reader, bool count_carriage_returns);
LineText end_line_text(LineTextSource& reader);

// After a line that the caller has read whole within the block, unframed:
// the next line starts where it ended.
inline void pass_line_text(LineTextSource& reader)
{
    reader.line_start = reader.source.next;
}
