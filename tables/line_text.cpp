/*
 * Sits between a scan and a file's block reader: the scan reads `source`, whose refill hook saves
 * the current line's bytes before the next block is read. Attaching comes first, then begin and
 * end around each line. The reader's running totals serve only a line that crossed a block; for
 * another, the end step works them out from the block.
 */
#include "line_text.h"

#include <algorithm>
#include <cstring>

namespace {

void keep_line_part(LineTextSource& reader, const unsigned char* from, const unsigned char* to)
{
    auto length = static_cast<std::size_t>(to - from);
    // An empty part has no last byte: `to[-1]` would lie before it.
    if (length == 0) {
        return;
    }
    // Bytes past the limit are not copied but still count in the totals: with 500 bytes kept, a
    // part of 100 adds 12 to `kept` and 100 to `line_length`.
    std::size_t room = LINE_TEXT_LIMIT - reader.kept_length;
    std::size_t kept = length < room ? length : room;
    std::memcpy(reader.kept + reader.kept_length, from, kept);
    reader.kept_length += kept;
    reader.line_length += length;
    reader.last_byte = to[-1];
    if (reader.all_zero) {
        reader.all_zero = std::all_of(from, to, [](unsigned char byte) { return byte == 0; });
    }
    if (reader.count_carriage_returns) {
        reader.carriage_returns += static_cast<unsigned long>(std::count(from, to, '\r'));
    }
}

// The scan has read its block to the end: keeps the line's part in it,
// then reads the file's next block.
bool refill_keeping_line_text(ByteSource& source)
{
    auto* reader = static_cast<LineTextSource*>(source.owner);
    // Must come before the refill, which may overwrite these bytes.
    keep_line_part(*reader, reader->line_start, source.end);
    reader->crossed = true;
    ByteSource& file = reader->file.source;
    // The scan moved only its own cursor, so the file's block is marked as used up here.
    file.next = file.end;
    if (!file.refill(file)) {
        // With no block to follow, end_line_text must not add the part just kept again.
        reader->line_start = source.end;
        return false;
    }
    source.next = file.next;
    source.end = file.end;
    reader->line_start = source.next;
    return true;
}

} // namespace

void attach_line_text_source(LineTextSource& reader, std::FILE* file)
{
    attach_file_byte_source(reader.file, file);
    reader.source =
        ByteSource{reader.file.block, reader.file.block, refill_keeping_line_text, &reader, reader.file.block};
    reader.line_start = reader.file.block;
    begin_line_text(reader, false);
}

void begin_line_text(LineTextSource& reader, bool count_carriage_returns)
{
    reader.line_start = reader.source.next;
    // Clears the mark that a refill between lines leaves.
    reader.crossed = false;
    reader.kept_length = 0;
    reader.line_length = 0;
    reader.all_zero = true;
    reader.count_carriage_returns = count_carriage_returns;
    reader.carriage_returns = 0;
    reader.last_byte = 0;
}

LineText end_line_text(LineTextSource& reader)
{
    const unsigned char* start = reader.line_start;
    const unsigned char* end = reader.source.next;
    reader.line_start = end; // a refill between lines keeps nothing
    if (reader.crossed) {
        keep_line_part(reader, start, end);
        reader.crossed = false;
        return LineText{reader.kept,      reader.kept_length, reader.line_length,
                        reader.last_byte, reader.all_zero,    reader.carriage_returns};
    }
    auto length = static_cast<std::size_t>(end - start);
    unsigned long carriage_returns =
        reader.count_carriage_returns ? static_cast<unsigned long>(std::count(start, end, '\r')) : 0;
    return LineText{start,
                    length < LINE_TEXT_LIMIT ? length : LINE_TEXT_LIMIT,
                    length,
                    length > 0 ? end[-1] : static_cast<unsigned char>(0),
                    std::all_of(start, end, [](unsigned char byte) { return byte == 0; }),
                    carriage_returns};
}
