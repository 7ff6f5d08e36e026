/*
 * Reads a whole file into memory, has it split as a sheet with the separator detected, and copies
 * the first row's cells over the names the caller has already put in `header`.
 */
#include "sheet_header.h"

#include "escaped_text.h"
#include "input_file.h"
#include "sheet_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

bool read_header_row(const char* program, const char* path, std::string* header)
{
    const std::string shown = escaped_text(path);
    OpenRefusal refusal = OPEN_NOT_REFUSED;
    std::FILE* file = open_input(path, refusal);
    if (file == nullptr) {
        const char* reason = refusal != OPEN_NOT_REFUSED ? open_refusal_text(refusal) : std::strerror(errno);
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program, shown.c_str(), reason);
        return false;
    }
    std::string bytes;
    char block[BUFSIZ];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may set errno itself.
    int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", program, shown.c_str(), std::strerror(error));
        return false;
    }
    Sheet sheet{};
    if (read_sheet(std::move(bytes), 0, sheet) != SHEET_READ || sheet.rows.empty()) {
        std::fprintf(stderr, "%s: %s holds no row of a sheet for the header\n", program, shown.c_str());
        return false;
    }
    const std::vector<SheetCell>& cells = sheet.rows[0].cells;
    // The shorter side sets the end: cells past SHEET_COLUMNS are dropped, and a row of three
    // cells leaves header[3] onward alone. `header` must therefore point to SHEET_COLUMNS strings.
    for (std::size_t column = 0; column < SHEET_COLUMNS && column < cells.size(); ++column) {
        header[column] = cells[column].text;
    }
    return true;
}
