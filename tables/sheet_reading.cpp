/*
 * Turns the raw bytes of a sheet into rows of cells in three passes. The leading bytes tell the
 * encoding and the text is made UTF-8 in place, then the separator is found, then one walk cuts
 * the text into rows. The order matters, since the later passes look for single-byte characters
 * and would miss them in UTF-16. Line numbers are carried along, past a separator line and past
 * breaks inside quotes, so that a row can be found again in the file.
 */
#include "sheet_reading.h"

#include <cstddef>
#include <cstdint>

namespace {

// How many rows the separator is counted over: enough to outvote a
// name that holds another separator, few enough to stay quick.
constexpr std::size_t SEPARATOR_SAMPLE_ROWS = 8;

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::string_view UTF16_LE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16_BE_MARK = "\xFE\xFF";
// Every zip archive, and so every .xlsx and .ods, starts with a local
// file header; an empty one with its end record.
constexpr std::string_view ZIP_LOCAL_HEADER = "PK\x03\x04";
constexpr std::string_view ZIP_EMPTY_ARCHIVE = "PK\x05\x06";
constexpr std::string_view SEPARATOR_LINE = "sep=";

constexpr std::uint32_t SURROGATE_FIRST = 0xD800;
constexpr std::uint32_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr std::uint32_t SURROGATE_LAST = 0xDFFF;

// A lone surrogate takes the three-byte branch like any other unit: 0xD800 becomes ED A0 80. The
// largest value a surrogate pair can give is 0x10FFFF, which fits the four-byte form.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6U));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12U));
        out += static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18U));
        out += static_cast<char>(0x80 | ((code_point >> 12U) & 0x3FU));
        out += static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    }
}

// The UTF-16 units after the mark, as UTF-8.
std::string utf8_from_utf16(std::string_view units, bool big_endian)
{
    std::string text;
    text.reserve(units.size());
    // Needs `at + 1` inside `units`. The bytes go through unsigned char so that one above 0x7F is
    // not sign-extended into the other half.
    auto unit_at = [&](std::size_t at) {
        auto first = static_cast<unsigned char>(units[at]);
        auto second = static_cast<unsigned char>(units[at + 1]);
        return big_endian ? static_cast<std::uint32_t>(first << 8U | second)
                          : static_cast<std::uint32_t>(second << 8U | first);
    };
    for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
        std::uint32_t unit = unit_at(at);
        // The last test makes sure that a whole second unit follows before it is read.
        if (unit >= SURROGATE_FIRST && unit < LOW_SURROGATE_FIRST && at + 3 < units.size()) {
            std::uint32_t low = unit_at(at + 2);
            if (low >= LOW_SURROGATE_FIRST && low <= SURROGATE_LAST) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is
                // then skipped; a unit that is no low surrogate is left for the next round.
                unit = 0x10000 + ((unit - SURROGATE_FIRST) << 10U) + (low - LOW_SURROGATE_FIRST);
                at += 2;
            }
        }
        append_utf8(text, unit);
    }
    return text;
}

bool starts_with(std::string_view text, std::string_view start)
{
    // substr cuts at the end of the text, so a text shorter than `start` is just unequal.
    return text.substr(0, start.size()) == start;
}

} // namespace

SheetRefusal decode_sheet_text(std::string& bytes, SheetEncoding* encoding)
{
    std::string_view view = bytes;
    *encoding = SHEET_PLAIN_BYTES;
    if (starts_with(view, ZIP_LOCAL_HEADER) || starts_with(view, ZIP_EMPTY_ARCHIVE)) {
        return SHEET_IS_ZIP;
    }
    if (starts_with(view, UTF8_MARK)) {
        *encoding = SHEET_UTF8_MARKED;
        // `view` no longer fits the bytes after this, so nothing may read it from here on.
        bytes.erase(0, UTF8_MARK.size());
        return SHEET_READ;
    }
    bool little = starts_with(view, UTF16_LE_MARK);
    if (little || starts_with(view, UTF16_BE_MARK)) {
        *encoding = little ? SHEET_UTF16_LE : SHEET_UTF16_BE;
        // The mark is two bytes long, so the whole size is odd exactly when the units are. The
        // encoding is already set and is there for the caller even on this refusal.
        if (view.size() % 2 != 0) {
            return SHEET_HALF_UTF16;
        }
        // The converted text is complete before it replaces `bytes`, which `view` still points
        // into.
        bytes = utf8_from_utf16(view.substr(UTF16_LE_MARK.size()), !little);
    }
    return SHEET_READ;
}

char detect_sheet_separator(std::string_view text, bool* separator_line)
{
    *separator_line = false;
    if (starts_with(text, SEPARATOR_LINE) && text.size() > SEPARATOR_LINE.size()) {
        char named = text[SEPARATOR_LINE.size()];
        std::string_view rest = text.substr(SEPARATOR_LINE.size() + 1);
        // The line has to end right after the named byte, so a row such as "sep=a,b" is ordinary
        // data.
        if (named != '\r' && named != '\n' && (rest.empty() || rest[0] == '\r' || rest[0] == '\n')) {
            *separator_line = true;
            return named;
        }
    }
    std::size_t counts[SHEET_SEPARATORS.size()] = {};
    std::size_t rows = 0;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size() && rows < SEPARATOR_SAMPLE_ROWS; ++at) {
        char byte = text[at];
        if (byte == '"') {
            // A doubled quote flips this twice and leaves it as it was, so it needs no case of its
            // own.
            quoted = !quoted;
        } else if (!quoted && (byte == '\n' || byte == '\r')) {
            // The CR of a CRLF adds nothing because its LF will count the row.
            rows += byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 0 : 1;
        } else if (!quoted) {
            std::size_t which = SHEET_SEPARATORS.find(byte);
            if (which != std::string_view::npos) {
                ++counts[which];
            }
        }
    }
    // Tab first, then semicolon, then comma: the one a tie goes to.
    char chosen = ',';
    std::size_t most = 0;
    for (char candidate : {'\t', ';', ','}) {
        std::size_t count = counts[SHEET_SEPARATORS.find(candidate)];
        // Strictly more, so a later candidate with an equal count does not take over: two tabs and
        // two commas give a tab. With no counts at all the comma stays.
        if (count > most) {
            most = count;
            chosen = candidate;
        }
    }
    return chosen;
}

std::vector<SheetRow> split_sheet_rows(std::string_view text, char separator, unsigned long first_line)
{
    std::vector<SheetRow> rows;
    unsigned long line = first_line;
    std::size_t at = 0;
    // Takes the line end at `at`, if there is one, counting the line.
    auto take_line_end = [&]() {
        if (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
            at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            ++line;
            return true;
        }
        return false;
    };
    // A line end closing the text starts no further row, while a blank line in between gives a row
    // with one empty cell.
    while (at < text.size()) {
        SheetRow row{line, {}};
        for (;;) {
            SheetCell cell{{}, false, false, false};
            // Kept so that the spaces can be given back to a cell that turns out to have no
            // quotes.
            std::size_t start = at;
            while (at < text.size() && text[at] == ' ') {
                ++at;
            }
            if (at < text.size() && text[at] == '"') {
                cell.quoted = true;
                // Assumed until the closing quote is met; a text that runs out first leaves it
                // set.
                cell.unclosed = true;
                for (++at; at < text.size();) {
                    if (text[at] == '"') {
                        // Two quotes stand for one and the cell goes on: "a""b" in the file is
                        // read as a"b.
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            cell.text += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        cell.unclosed = false;
                        break;
                    }
                    if (text[at] == '\r' || text[at] == '\n') {
                        cell.line_break = true;
                        // The break enters the cell byte for byte, a CRLF as two, while
                        // take_line_end counts the line so that later rows keep their true
                        // numbers.
                        std::size_t end_start = at;
                        take_line_end();
                        cell.text.append(text.substr(end_start, at - end_start));
                        continue;
                    }
                    cell.text += text[at++];
                }
                // Spaces after the closing quote go even when more bytes follow, so "ab" cd is
                // read as abcd.
                while (at < text.size() && text[at] == ' ') {
                    ++at;
                }
            } else {
                at = start;
            }
            // Bytes after a closing quote, or a cell without quotes.
            while (at < text.size() && text[at] != separator && text[at] != '\r' && text[at] != '\n') {
                cell.text += text[at++];
            }
            row.cells.push_back(std::move(cell));
            // A separator opens another cell even at the end of the text: "a," is two cells, the
            // second empty.
            if (at < text.size() && text[at] == separator) {
                ++at;
                continue;
            }
            break;
        }
        take_line_end();
        rows.push_back(std::move(row));
    }
    return rows;
}

SheetRefusal read_sheet(std::string bytes, char separator, Sheet& sheet)
{
    sheet = Sheet{SHEET_PLAIN_BYTES, separator, false, {}};
    SheetRefusal refusal = decode_sheet_text(bytes, &sheet.encoding);
    if (refusal != SHEET_READ) {
        return refusal;
    }
    std::string_view text = bytes;
    bool separator_line = false;
    // Runs even when a separator is forced, because it is also what finds the "sep=" line that
    // must be left out of the rows.
    char detected = detect_sheet_separator(text, &separator_line);
    unsigned long first_line = 1;
    if (separator_line) {
        // Excel's first line is no row, whatever separator is forced.
        sheet.separator_line = true;
        std::size_t end = text.find_first_of("\r\n");
        end = end == std::string_view::npos ? text.size() : end;
        // Steps over a CRLF as two bytes, a lone CR or LF as one, and nothing when the line is the
        // whole text.
        end += text.substr(end, 2) == "\r\n" ? 2 : (end < text.size() ? 1 : 0);
        text.remove_prefix(end);
        first_line = 2;
    }
    if (sheet.separator == 0) {
        sheet.separator = detected;
    }
    sheet.rows = split_sheet_rows(text, sheet.separator, first_line);
    return SHEET_READ;
}
