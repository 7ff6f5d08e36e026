#include "table_input.h"

#include "line_scan.h"
#include "stored_tables.h"
#include "table_encoding.h"

#include <algorithm>
#include <cstring>

namespace {

// The scan's faults in a line that check_weapons tells: the record is
// then not what the line's text says. (Names that only look wrong, such
// as a comment or a quoted name, are check_weapons' own to tell.)
bool converts_as_written(const LineScanReport& scan)
{
    return scan.fields_stored == 1 + static_cast<int>(VALUE_COUNT) && scan.out_of_range == 0 &&
           scan.glued_values == 0 && !scan.twelfth_number && scan.name_length <= NAME_MAX_LENGTH &&
           scan.carriage_return_after == 0 && scan.empty_cell_value == 0;
}

// The scan's white space, but for the carriage return, which is told
// inside a line.
bool is_plain_space(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f';
}

// Digits a value may have and lie within -32768..32767 whatever they are.
constexpr int SAFE_VALUE_DIGITS = 4;

// True when the line from `at` to its line feed at `end` is plainly a
// name of at most NAME_MAX_LENGTH bytes and eleven values of at most
// SAFE_VALUE_DIGITS digits, with nothing after them: nothing that
// check_weapons would tell of the scan. False when it may not be, which
// the full explanation of the scan then decides. The values are looked at
// without a branch a byte, since their lengths vary from line to line.
bool plainly_written(const unsigned char* at, const unsigned char* end)
{
    if (end > at && end[-1] == '\r') {
        --end; // a CRLF line end
    }
    while (at < end && is_plain_space(*at)) {
        ++at;
    }
    const unsigned char* name = at;
    while (at < end && !is_plain_space(*at) && *at != '\r' && *at != 0) {
        ++at;
    }
    auto length = static_cast<std::size_t>(at - name);
    if (length == 0 || length > NAME_MAX_LENGTH) {
        return false;
    }
    unsigned odd = 0;         // a byte that is no space, digit or sign; a sign inside a word
    unsigned words = 0;       // the words after the name
    unsigned digits = 0;      // of the word so far
    unsigned most_digits = 0; // of any word
    unsigned after_space = 1; // the byte before was white space (the name ended)
    for (; at < end; ++at) {
        unsigned byte = *at;
        unsigned space = is_plain_space(static_cast<unsigned char>(byte)) ? 1U : 0U;
        unsigned digit = byte - '0' < 10U ? 1U : 0U;
        unsigned sign = (byte == '+' || byte == '-') ? 1U : 0U;
        odd |= (space | digit | sign) ^ 1U;
        odd |= sign & (after_space ^ 1U);
        words += after_space & (space ^ 1U);
        digits = digit * (digits + 1);
        most_digits = digits > most_digits ? digits : most_digits;
        after_space = space;
    }
    return odd == 0 && words == VALUE_COUNT && most_digits <= SAFE_VALUE_DIGITS;
}

} // namespace

void start_table_input(TableInput& input, std::FILE* file, TableForm form)
{
    attach_file_byte_source(input.bytes, file);
    input.scanned = WeaponRecord{};
    input.records = 0;
    input.lines_not_as_written = 0;
    input.part_bytes = 0;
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
    if (byte_source_at_end(source)) {
        return false;
    }
    const auto* line_end = static_cast<const unsigned char*>(
        std::memchr(source.next, '\n', static_cast<std::size_t>(source.end - source.next)));
    bool as_written = true;
    if (line_end != nullptr && plainly_written(source.next, line_end)) {
        // A lone sign in the place of a value stops the scan early.
        as_written = parse_weapon_line(source, input.scanned) == 1 + static_cast<int>(VALUE_COUNT);
    } else {
        // The scan is explained only for a line that may need it.
        LineScanReport scan{};
        explain_weapon_line(source, input.scanned, scan);
        as_written = converts_as_written(scan);
    }
    if (input.bytes.read_error != 0) {
        return false;
    }
    replace_underscores(input.scanned);
    ++input.records;
    as_written = as_written && !input.unreadable_text && !(input.marked && input.records == 1);
    input.lines_not_as_written += as_written ? 0 : 1;
    record = input.scanned;
    return true;
}
