// How the companions show bytes from a table, a weapon.dat or a command
// line on a terminal: no byte that a terminal takes as a control may reach
// it, whatever the file holds.
//
// The controls are C0 (0x00 to 0x1F), DEL (0x7F) and C1 (U+0080 to U+009F),
// the last either in UTF-8 form (C2 80 to C2 9F) or as a lone byte 0x80 to
// 0x9F outside a valid UTF-8 sequence. Each byte of a control is shown as
// \xNN. Other bytes pass as they are: "€" (E2 82 AC) stays "€".
#pragma once

#include <cstddef>
#include <string>

// The length of the terminal control at the start of `bytes`, which hold
// `length` bytes: 1 or 2, or 0 when they start with no control.
std::size_t control_length(const unsigned char* bytes, std::size_t length);

// The length of the valid UTF-8 sequence of two to four bytes at the start
// of `bytes`, or 0 when they start with none.
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t length);

// `text` with its controls shown as \xNN: for a file name in a message.
std::string escaped_text(const char* text);

// Quotes at most this many bytes, so that a report line stays short.
inline constexpr std::size_t QUOTE_LIMIT = 20;

// `bytes` between double quotes, for a report that must be read exactly:
// controls shown as \xNN, and so are a non-breaking space (C2 A0) and
// every byte outside a valid UTF-8 sequence; `"` and `\` as \" and \\;
// and "..." behind the quote when `cut` or when there are more than
// QUOTE_LIMIT.
std::string quoted_text(const unsigned char* bytes, std::size_t length, bool cut);
