#include "file_kinds.h"

#include <string>

namespace {

// The lines of the report looked at: the first, a header's, and the
// second, a first weapon's.
constexpr int LINES_LOOKED_AT = 2;

constexpr std::string_view BINARY = "the file is binary data";
constexpr std::string_view UTF16 = "the file is UTF-16 text";
constexpr std::string_view ZIP = "the file is a zip archive";
constexpr std::string_view CELLS = "fields are separated by white space, not ";

} // namespace

FileKind file_kind_by_report(std::string_view report, std::string_view shown_file)
{
    for (int line = 1; line <= LINES_LOOKED_AT; ++line) {
        std::string prefix = std::string(shown_file) + ":" + std::to_string(line) + ": ";
        for (std::size_t start = 0; start < report.size();) {
            std::size_t end = report.find('\n', start);
            end = end == std::string_view::npos ? report.size() : end;
            std::string_view told = report.substr(start, end - start);
            // After a last line with no line feed this is one past the report's size, which ends
            // the loop.
            start = end + 1;
            if (!told.starts_with(prefix)) {
                continue;
            }
            std::string_view message = told.substr(prefix.size());
            if (line == 1 && message.starts_with(BINARY)) {
                return FILE_IS_RECORDS;
            }
            if ((line == 1 && (message.starts_with(UTF16) || message.starts_with(ZIP))) ||
                message.find(CELLS) != std::string_view::npos) {
                return FILE_IS_SHEET;
            }
        }
    }
    return FILE_IS_TABLE;
}
