// How the companions show bytes from a table, a weapon.dat or a command
// line on a terminal: no byte that a terminal takes as a control may reach
// it, whatever the file holds, and every other UTF-8 character reaches it
// whole, in any script.
//
// One rule, for every name and file name a companion writes to a terminal:
// - a valid UTF-8 character passes whole ("€", "Épée", "刀"), except
// - the C1 controls U+0080 to U+009F (C2 80 to C2 9F), shown as their bytes,
//   \xC2\x9B, and the bidirectional controls U+202A to U+202E and U+2066 to
//   U+2069, which reorder the text around them, shown as \u{202E};
// - C0 controls (0x00 to 0x1F) and DEL (0x7F) are shown as \xNN;
// - a byte that is not part of valid UTF-8 (a lone 0x9B, a cut sequence, a
//   letter of a Windows code page) is shown as \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How one character, or one byte outside valid UTF-8, reaches a terminal.
enum ShownAs {
    SHOWN_WHOLE = 0,         // its bytes as they are
    SHOWN_AS_BYTES = 1,      // each byte as \xNN
    SHOWN_AS_CODE_POINT = 2, // as \u{XXXX}
};

struct ShownCharacter {
    std::size_t length; // its bytes in the text, 1 to 4
    ShownAs shown;
    std::uint32_t code_point; // for a valid UTF-8 character or an ASCII byte; else the byte
};

// The character at the start of `bytes`, which hold `length` bytes (at
// least one), and how the rule above shows it.
ShownCharacter shown_character(const unsigned char* bytes, std::size_t length);

// The length of the valid UTF-8 sequence of two to four bytes at the start
// of `bytes`, or 0 when they start with none.
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t length);

// True when `bytes` are valid UTF-8 from start to end.
bool is_valid_utf8(const unsigned char* bytes, std::size_t length);

// Appends `character`, at `bytes`, as the rule shows it.
void append_shown(std::string& out, const unsigned char* bytes, const ShownCharacter& character);

// `text` as the rule shows it: for a file name in a message.
std::string escaped_text(const char* text);

// Quotes at most this many bytes, so that a report line stays short.
inline constexpr std::size_t QUOTE_LIMIT = 20;

// `bytes` between double quotes, for a report that must be read exactly:
// shown by the rule, with `"` and `\` as \" and \\, and "..." behind the
// quote when `cut` or when there are more than QUOTE_LIMIT. A cut falls
// before a UTF-8 character, never inside one.
std::string quoted_text(const unsigned char* bytes, std::size_t length, bool cut);
