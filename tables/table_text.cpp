#include "table_text.h"

#include "display_width.h"
#include "escaped_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// What an escape takes: \xNN, and \u{XXXX} (one more past U+FFFF).
constexpr int ESCAPED_BYTE_COLUMNS = 4;
constexpr int CODE_POINT_ESCAPE_COLUMNS = 8;
static_assert(NAME_FIELD_SIZE * ESCAPED_BYTE_COLUMNS + NAME_COLUMNS + VALUE_COUNT * VALUE_COLUMNS + 1 <=
                  TABLE_LINE_SIZE,
              "a line fits in the room given for it");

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

// "00" to "99" as the two bytes of a 16-bit word, first digit low.
struct DigitPairs {
    std::uint16_t pairs[100];
};

constexpr DigitPairs digit_pairs()
{
    DigitPairs table{};
    for (unsigned pair = 0; pair < 100; ++pair) {
        table.pairs[pair] = static_cast<std::uint16_t>(('0' + pair / 10) | ('0' + pair % 10) << 8U);
    }
    return table;
}

constexpr DigitPairs DIGIT_PAIRS = digit_pairs();

// `value` right-aligned in VALUE_COLUMNS, as printf's %7d writes it. The
// field is put together in one word, with no branch on the number's
// length, which varies from value to value: its five digits, leading
// zeros too, then spaces over those before the number and its sign. The
// byte after the field is written too, and belongs to what follows.
// Returns the end of the field.
char* append_value(char* field, std::int16_t value)
{
    constexpr int FIELD_BYTES = 8; // VALUE_COLUMNS and the byte after it
    static_assert(VALUE_COLUMNS == 7 && FIELD_BYTES == VALUE_COLUMNS + 1, "the word holds the field");
    constexpr std::uint64_t SPACES = 0x2020202020202020U;
    constexpr unsigned BYTE = 8;
    auto magnitude = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
    // Five digits, 32768 at most: one, then two pairs, in bytes 2 to 6.
    std::uint32_t low_four = magnitude % 10000;
    std::uint64_t word = SPACES & 0xFF000000000000FFU;
    word |= static_cast<std::uint64_t>('0' + magnitude / 10000) << (BYTE * 2);
    word |= static_cast<std::uint64_t>(DIGIT_PAIRS.pairs[low_four / 100]) << (BYTE * 3);
    word |= static_cast<std::uint64_t>(DIGIT_PAIRS.pairs[low_four % 100]) << (BYTE * 5);
    unsigned length = 1U + static_cast<unsigned>(magnitude >= 10) + static_cast<unsigned>(magnitude >= 100) +
                      static_cast<unsigned>(magnitude >= 1000) + static_cast<unsigned>(magnitude >= 10000);
    // The bytes before the number become spaces again, and the last of
    // them the sign.
    std::uint64_t before = (std::uint64_t{1} << (BYTE * (VALUE_COLUMNS - length))) - 1;
    word = (word & ~before) | (SPACES & before);
    if (value < 0) {
        word ^= static_cast<std::uint64_t>('-' ^ ' ') << (BYTE * (VALUE_COLUMNS - length - 1));
    }
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(field, &word, FIELD_BYTES);
    } else {
        for (unsigned place = 0; place < FIELD_BYTES; ++place) {
            field[place] = static_cast<char>(word >> (BYTE * place));
        }
    }
    return field + VALUE_COLUMNS;
}

// A name of printable ASCII but the underscore, as most are: shown as it
// is, a space as an underscore, one column a byte.
bool is_plain_name(const unsigned char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] < ' ' || name[i] > '~' || name[i] == '_') {
            return false;
        }
    }
    return true;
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

char* append_table_line(char* out, const WeaponRecord& record, bool to_terminal, NameFaults& faults)
{
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    int columns = 0;
    if (length > 0 && is_plain_name(record.name, length)) {
        faults = NameFaults{zero == nullptr, false, false, false, false};
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = record.name[i] == ' ' ? '_' : static_cast<char>(record.name[i]);
        }
        out += length;
        columns = static_cast<int>(length);
    } else {
        std::string shown;
        columns = append_record_name(shown, record, NAME_AS_WORD, to_terminal, faults);
        out = std::copy(shown.begin(), shown.end(), out);
    }
    for (int pad = NAME_COLUMNS - columns; pad > 0; --pad) {
        *out++ = ' ';
    }
    for (std::int16_t value : record.values) {
        out = append_value(out, value);
    }
    return out;
}

void append_table_line(std::string& out, const WeaponRecord& record, bool to_terminal, NameFaults& faults)
{
    std::size_t start = out.size();
    out.resize(start + TABLE_LINE_SIZE);
    char* end = append_table_line(out.data() + start, record, to_terminal, faults);
    out.resize(static_cast<std::size_t>(end - out.data()));
}
