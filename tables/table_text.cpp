#include "table_text.h"

#include "display_width.h"
#include "escaped_text.h"

#include <charconv>
#include <cstring>

namespace {

// What an escape takes: \xNN, and \u{XXXX} (one more past U+FFFF).
constexpr int ESCAPED_BYTE_COLUMNS = 4;
constexpr int CODE_POINT_ESCAPE_COLUMNS = 8;
// Room for the digits of any int and its sign.
constexpr std::size_t NUMBER_SIZE = 16;

// The columns that `character`, at `bytes`, takes once shown: an escape
// its length, a character passed whole as many as the terminal gives it.
int shown_columns(const unsigned char* bytes, const ShownCharacter& character)
{
    switch (character.shown) {
    case SHOWN_WHOLE:
        return character.length == 1 && bytes[0] >= 0x80 ? 1 : display_width(character.code_point);
    case SHOWN_AS_BYTES:
        return static_cast<int>(ESCAPED_BYTE_COLUMNS * character.length);
    case SHOWN_AS_CODE_POINT:
        return character.code_point > 0xFFFF ? CODE_POINT_ESCAPE_COLUMNS + 1 : CODE_POINT_ESCAPE_COLUMNS;
    }
    return 1;
}

} // namespace

int append_record_name(std::string& out, const WeaponRecord& record, NameForm form, bool to_terminal,
                       NameFaults& faults)
{
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    faults = NameFaults{zero == nullptr, length == 0, false, false, false};
    if (length == 0) {
        out += "\\x00";
        return ESCAPED_BYTE_COLUMNS;
    }
    int columns = 0;
    for (std::size_t i = 0; i < length;) {
        const unsigned char* at = record.name + i;
        ShownCharacter character = shown_character(at, length - i);
        if (*at == '_') {
            faults.underscore = true;
            character.shown = SHOWN_AS_BYTES;
        } else if (*at < 0x80) {
            faults.control = faults.control || character.shown != SHOWN_WHOLE;
        } else {
            faults.not_utf8 = faults.not_utf8 || utf8_sequence_length(at, length - i) == 0;
            if (!to_terminal) {
                character.shown = SHOWN_WHOLE;
            }
        }
        if (*at == ' ' && (form == NAME_AS_WORD || i == 0 || i + 1 == length)) {
            out += '_';
        } else {
            append_shown(out, at, character);
        }
        columns += shown_columns(at, character);
        i += character.length;
    }
    return columns;
}

void append_aligned_value(std::string& out, int value, int columns)
{
    char digits[NUMBER_SIZE];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    auto length = static_cast<int>(written.ptr - digits);
    if (length < columns) {
        out.append(static_cast<std::size_t>(columns - length), ' ');
    }
    out.append(digits, written.ptr);
}

void append_table_line(std::string& out, const WeaponRecord& record, bool to_terminal, NameFaults& faults)
{
    int columns = append_record_name(out, record, NAME_AS_WORD, to_terminal, faults);
    if (columns < NAME_COLUMNS) {
        out.append(static_cast<std::size_t>(NAME_COLUMNS - columns), ' ');
    }
    for (std::int16_t value : record.values) {
        append_aligned_value(out, value, VALUE_COLUMNS);
    }
}
