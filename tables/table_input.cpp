#include "table_input.h"

#include "line_scan.h"
#include "plain_line.h"
#include "stored_tables.h"
#include "table_encoding.h"

#include <algorithm>
#include <cstring>

namespace {

// The scan's faults in a line that check_weapons tells: the record is
// then not what the line's text says. (Names that only look wrong, such
// as a comment or a quoted name, are check_weapons' own to tell, and so
// is an empty cell, which only the shape of the whole table makes one.)
bool converts_as_written(const LineScanReport& scan)
{
    return scan.fields_stored == 1 + static_cast<int>(VALUE_COUNT) && scan.out_of_range == 0 &&
           scan.glued_values == 0 && !scan.twelfth_number && scan.name_length <= NAME_MAX_LENGTH &&
           scan.carriage_return_after == 0;
}

// Converts the plain lines that follow in the source's block, up to
// PLAIN_RUN_RECORDS of them, into the input's run: none when the next
// line is not plain or does not lie whole in the block.
void convert_plain_run(TableInput& input)
{
    ByteSource& source = input.bytes.source;
    std::size_t lines = count_plain_lines(source.next, source.end, source.whole_lines_end, PLAIN_RUN_RECORDS);
    input.plain_run_next = 0;
    input.plain_run_records = lines == 0 ? 0 : convert_whole_lines(source, input.scanned, input.plain_run, lines);
}

} // namespace

void start_table_input(TableInput& input, std::FILE* file, TableForm form)
{
    attach_file_byte_source(input.bytes, file);
    input.scanned = WeaponRecord{};
    input.records = 0;
    input.lines_not_as_written = 0;
    input.part_bytes = 0;
    input.plain_run_records = 0;
    input.plain_run_next = 0;
    input.unreadable_text = false;
    input.marked = false;
    ByteSource& source = input.bytes.source;
    TableEncoding encoding = ENCODING_PLAIN;
    if (!byte_source_at_end(source)) {
        encoding = table_encoding(source.next, static_cast<std::size_t>(source.end - source.next));
    }
    input.text = form == TABLE_FORM_TEXT || (form == TABLE_FORM_JUDGED && encoding != ENCODING_BINARY);
    input.unreadable_text = input.text && (encoding == ENCODING_UTF16 || encoding == ENCODING_UTF32 ||
                                           encoding == ENCODING_ZIP || encoding == ENCODING_BINARY);
    input.marked = input.text && encoding == ENCODING_UTF8_MARK;
}

bool next_table_record(TableInput& input, WeaponRecord& record)
{
    ByteSource& source = input.bytes.source;
    if (!input.text) {
        std::size_t taken = take_stored_record(source, record);
        if (taken == RECORD_SIZE) {
            ++input.records;
            return true;
        }
        input.part_bytes = taken;
        return false;
    }
    if (input.plain_run_next == input.plain_run_records) {
        if (byte_source_at_end(source)) {
            return false;
        }
        convert_plain_run(input);
    }
    // A plain line converts as written; the scan is explained only for a
    // line that may not.
    bool from_run = input.plain_run_next < input.plain_run_records;
    bool plain = from_run || is_plain_line(source.next, source.end, source.whole_lines_end);
    bool as_written = true;
    if (from_run) {
        decode_weapon_record(input.plain_run + input.plain_run_next * RECORD_SIZE, record);
        ++input.plain_run_next;
    } else if (plain) {
        convert_weapon_line(source, input.scanned);
    } else {
        LineScanReport scan{};
        explain_weapon_line(source, input.scanned, scan);
        as_written = converts_as_written(scan);
    }
    if (input.bytes.read_error != 0) {
        return false;
    }
    if (!plain) {
        replace_underscores(input.scanned);
    }
    ++input.records;
    as_written = as_written && !input.unreadable_text && !(input.marked && input.records == 1);
    input.lines_not_as_written += as_written ? 0 : 1;
    if (!from_run) {
        record = input.scanned;
    }
    return true;
}
