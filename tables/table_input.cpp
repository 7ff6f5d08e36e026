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

// What a byte is to a plainly written line.
enum ByteClass : unsigned char {
    BYTE_TEXT = 0,
    BYTE_SPACE = 1,           // white space other than a carriage return
    BYTE_CARRIAGE_RETURN = 2, // white space, but told inside a line
    BYTE_DIGIT = 3,
    BYTE_SIGN = 4,
    BYTE_ZERO = 5, // ends the line's text
};

struct ByteClasses {
    ByteClass of[256];
};

constexpr ByteClasses byte_classes()
{
    ByteClasses classes{};
    for (unsigned byte = '0'; byte <= '9'; ++byte) {
        classes.of[byte] = BYTE_DIGIT;
    }
    for (unsigned char byte : {0x09, 0x0B, 0x0C, 0x20}) {
        classes.of[byte] = BYTE_SPACE;
    }
    classes.of[0x0D] = BYTE_CARRIAGE_RETURN;
    classes.of[static_cast<unsigned char>('+')] = BYTE_SIGN;
    classes.of[static_cast<unsigned char>('-')] = BYTE_SIGN;
    classes.of[0] = BYTE_ZERO;
    return classes;
}

constexpr ByteClasses BYTE_CLASSES = byte_classes();

// Digits of the widest value, 32768.
constexpr int VALUE_DIGITS = 5;
constexpr long LOWEST_VALUE = -32768;
constexpr long HIGHEST_VALUE = 32767;

// True when the line from `at` to its line feed at `end` is plainly a
// name and eleven values in range, with nothing check_weapons would tell
// of the scan; false when it may not be, which the full explanation of
// the scan then decides.
bool plainly_written(const unsigned char* at, const unsigned char* end)
{
    const ByteClass* of = BYTE_CLASSES.of;
    if (end > at && end[-1] == '\r') {
        --end; // a CRLF line end
    }
    while (at < end && of[*at] == BYTE_SPACE) {
        ++at;
    }
    const unsigned char* name = at;
    while (at < end && (of[*at] == BYTE_TEXT || of[*at] == BYTE_DIGIT || of[*at] == BYTE_SIGN)) {
        ++at;
    }
    auto length = static_cast<std::size_t>(at - name);
    if (length == 0 || length > NAME_MAX_LENGTH) {
        return false;
    }
    for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
        if (at == end || of[*at] != BYTE_SPACE) {
            return false;
        }
        while (at < end && of[*at] == BYTE_SPACE) {
            ++at;
        }
        bool negative = at < end && *at == '-';
        at += at < end && of[*at] == BYTE_SIGN ? 1 : 0;
        long number = 0;
        int digits = 0;
        for (; at < end && of[*at] == BYTE_DIGIT && digits <= VALUE_DIGITS; ++digits, ++at) {
            number = number * 10 + (*at - '0');
        }
        number = negative ? -number : number;
        if (digits == 0 || digits > VALUE_DIGITS || number < LOWEST_VALUE || number > HIGHEST_VALUE ||
            (at < end && of[*at] != BYTE_SPACE)) {
            return false;
        }
    }
    while (at < end && of[*at] == BYTE_SPACE) {
        ++at;
    }
    bool signed_digit = at + 1 < end && of[*at] == BYTE_SIGN && of[at[1]] == BYTE_DIGIT;
    return !(at < end && (of[*at] == BYTE_DIGIT || signed_digit)) && std::find(at, end, '\r') == end &&
           std::find(at, end, 0) == end;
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
        parse_weapon_line(source, input.scanned);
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
