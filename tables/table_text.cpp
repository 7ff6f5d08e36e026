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

// "0000" to "9999" as the four bytes of a 32-bit word, first digit low:
// one load in place of a division and two lookups of pairs for each of
// a line's values. The table takes 40 KiB, little beside a cache.
constexpr unsigned FOUR_DIGIT_VALUES = 10000;

struct FourDigits {
    std::uint32_t digits[FOUR_DIGIT_VALUES];
};

constexpr FourDigits four_digits()
{
    FourDigits table{};
    for (unsigned value = 0; value < FOUR_DIGIT_VALUES; ++value) {
        table.digits[value] = ('0' + value / 1000) | ('0' + value / 100 % 10) << 8U | ('0' + value / 10 % 10) << 16U |
                              static_cast<std::uint32_t>('0' + value % 10) << 24U;
    }
    return table;
}

constexpr FourDigits FOUR_DIGITS = four_digits();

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
    // Five digits, 32768 at most: one, then four, in bytes 2 to 6.
    std::uint64_t word = SPACES & 0xFF000000000000FFU;
    word |= static_cast<std::uint64_t>('0' + magnitude / FOUR_DIGIT_VALUES) << (BYTE * 2);
    word |= static_cast<std::uint64_t>(FOUR_DIGITS.digits[magnitude % FOUR_DIGIT_VALUES]) << (BYTE * 3);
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

// The name is read a word of WORD_BYTES at a time from a copy padded
// with zeros to whole words, so no read passes the record's name.
constexpr std::size_t WORD_BYTES = sizeof(std::uint64_t);
constexpr std::size_t NAME_WORDS = (NAME_FIELD_SIZE + WORD_BYTES - 1) / WORD_BYTES;
static_assert(NAME_WORDS * WORD_BYTES > NAME_FIELD_SIZE, "a name of the whole field is followed by a zero");
static_assert(NAME_WORDS * WORD_BYTES + NAME_COLUMNS <= TABLE_LINE_SIZE, "whole words of the name fit the line");

// The byte `byte` in each of a word's bytes.
constexpr std::uint64_t each_byte(unsigned byte)
{
    return std::uint64_t{0x0101010101010101U} * byte;
}

constexpr std::uint64_t LOW_SEVEN = each_byte(0x7F);
constexpr std::uint64_t HIGH_BIT = each_byte(0x80);

// The high bit of each byte of `word` that is zero, and no other bit:
// (byte & 0x7F) + 0x7F sets a byte's high bit when its low seven bits
// are not all clear, and never carries into the next byte (0x7F + 0x7F
// is 0xFE); or-ing in the byte itself sets it too for a byte of 0x80 or
// above, so what is left clear marks a zero byte.
constexpr std::uint64_t zero_bytes(std::uint64_t word)
{
    return ~(((word & LOW_SEVEN) + LOW_SEVEN) | word | LOW_SEVEN);
}

// The high bit of each byte of `word` that is printable ASCII but the
// underscore (0x20 to 0x7E, not 0x5F): a byte shown as it is. On
// the low seven bits b of a byte, none of these sums carries past the
// byte: b + 0x60 has its high bit set when b >= 0x20; b + 0x01 when b is
// 0x7F; (b ^ 0x5F) + 0x7F when b is not 0x5F. The byte's own high bit
// must be clear.
constexpr std::uint64_t plain_bytes(std::uint64_t word)
{
    std::uint64_t low = word & LOW_SEVEN;
    return (low + each_byte(0x60)) & ~(low + each_byte(0x01)) & ((low ^ each_byte('_')) + LOW_SEVEN) & ~word & HIGH_BIT;
}

// The index, in memory order, of the first byte whose high bit is set in
// `marks`, which is not zero.
unsigned first_marked_byte(std::uint64_t marks)
{
    constexpr unsigned BYTE = 8;
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<unsigned>(std::countr_zero(marks)) / BYTE;
    } else {
        return static_cast<unsigned>(std::countl_zero(marks)) / BYTE;
    }
}

// Writes a name of printable ASCII but the underscore, as most are, at
// `out`, each space an underscore, and returns its length, one column a
// byte. Returns zero, with `out` of no meaning, for any other name: an
// empty one, one that holds another byte before its zero, or one of no
// zero byte (NAME_FIELD_SIZE plain bytes come back as that many). Writes
// whole words, up to NAME_WORDS of them.
std::size_t append_plain_name(char* out, const WeaponRecord& record)
{
    unsigned char name[NAME_WORDS * WORD_BYTES] = {};
    std::memcpy(name, record.name, NAME_FIELD_SIZE);
    for (std::size_t at = 0; at < sizeof name; at += WORD_BYTES) {
        std::uint64_t word = 0;
        std::memcpy(&word, name + at, WORD_BYTES);
        // A space (0x20) and an underscore (0x5F) differ in the bits of
        // 0x7F: each space's high bit, shifted down to its lowest bit and
        // times 0x7F, flips just that byte.
        std::uint64_t shown = word ^ ((zero_bytes(word ^ each_byte(' ')) >> 7U) * 0x7FU);
        std::memcpy(out + at, &shown, WORD_BYTES);
        std::uint64_t other = ~plain_bytes(word) & HIGH_BIT;
        if (other != 0) {
            std::size_t end = at + first_marked_byte(other);
            return name[end] == 0 ? end : 0;
        }
    }
    return 0;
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
    std::size_t length = append_plain_name(out, record);
    int columns = static_cast<int>(length);
    if (length != 0) {
        faults = NameFaults{length == NAME_FIELD_SIZE, false, false, false, false};
        out += length;
    } else {
        std::string shown;
        columns = append_record_name(shown, record, NAME_AS_WORD, to_terminal, faults);
        out = std::copy(shown.begin(), shown.end(), out);
    }
    // The padding is one store of NAME_COLUMNS spaces, the line going on
    // past as many of them as the name leaves.
    std::memset(out, ' ', NAME_COLUMNS);
    out += std::max(NAME_COLUMNS - columns, 0);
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
