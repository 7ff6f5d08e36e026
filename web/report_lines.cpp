/*
 * Reads a whole report into memory, then walks it line by line, matching the file's name and the
 * number after it, and writes one mark for each line. A line that fits no known form still gets a
 * mark, with number 0 and its message at the line's start, so marks and report lines stay in step.
 */
#include "report_lines.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Shifts, not a copy of the value's memory, so the byte order is the same on every machine.
bool write_le32(std::FILE* out, std::uint32_t value)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8U),
                              static_cast<unsigned char>(value >> 16U), static_cast<unsigned char>(value >> 24U)};
    return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}

// The number at `at` and the text that must follow it; sets `*after` past
// both. Zero when there is none, or no such text.
std::uint32_t number_then(const std::vector<char>& text, std::size_t at, std::size_t end, const char* then,
                          std::size_t* after)
{
    // Wider than the result, so that the digit that passes UINT32_MAX still fits; the loop then
    // stops and the number is refused.
    std::uint64_t number = 0;
    std::size_t start = at;
    while (at < end && text[at] >= '0' && text[at] <= '9' && number <= UINT32_MAX) {
        number = number * 10 + static_cast<unsigned>(text[at] - '0');
        ++at;
    }
    std::size_t then_length = std::strlen(then);
    // The length is checked before the comparison, which so stays inside the line. With ": " to
    // follow, "12: bad" gives 12 and sets `*after` to the "b".
    if (at == start || number > UINT32_MAX || end - at < then_length ||
        std::memcmp(text.data() + at, then, then_length) != 0) {
        return 0;
    }
    *after = at + then_length;
    return static_cast<std::uint32_t>(number);
}

} // namespace

long write_report_marks(std::FILE* report, const std::string& shown_file, ReportAbout about, std::FILE* marks)
{
    std::vector<char> text;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, report)) > 0) {
        text.insert(text.end(), block, block + got);
    }
    // A report read only in part gets no marks at all.
    if (std::ferror(report) != 0) {
        return -1;
    }
    const char* before_number = about == REPORT_ABOUT_RECORDS ? ": record " : ":";
    std::size_t before_length = std::strlen(before_number);
    long lines = 0;
    for (std::size_t start = 0; start < text.size();) {
        const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
        std::size_t end =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
        std::size_t message = start;
        std::uint32_t number = 0;
        // May lie past the line's end; it is used only once the line is known to be long enough
        // for the name.
        std::size_t at = start + shown_file.size();
        if (end - start >= shown_file.size() &&
            std::memcmp(text.data() + start, shown_file.data(), shown_file.size()) == 0) {
            std::size_t after = 0;
            bool before = end - at >= before_length && std::memcmp(text.data() + at, before_number, before_length) == 0;
            std::size_t column = 0;
            // "w.txt:12: bad" gives number 12 and message 10. In "w.txt:3:4: bad" no space follows
            // "3:", so this fails, and for a sheet the next branch takes row 3, then column 4,
            // with the message at 11.
            if (before && (number = number_then(text, at + before_length, end, ": ", &after)) != 0) {
                message = after;
            } else if (before && about == REPORT_ABOUT_SHEET_ROWS &&
                       (number = number_then(text, at + before_length, end, ":", &column)) != 0) {
                // The row's line, then the cell's column.
                if (number_then(text, column, end, ": ", &after) != 0) {
                    message = after;
                } else {
                    // A row number with no proper column after it is dropped, so that the line is
                    // marked as one of no known form.
                    number = 0;
                }
            } else if (end - at >= 2 && text[at] == ':' && text[at + 1] == ' ') {
                message = at + 2;
            }
        }
        if (!write_le32(marks, number) || !write_le32(marks, static_cast<std::uint32_t>(start)) ||
            !write_le32(marks, static_cast<std::uint32_t>(message))) {
            return -1;
        }
        ++lines;
        // A last line with no line feed is counted too, while a line feed at the very end starts
        // no further line.
        start = end + 1;
    }
    return lines;
}
