/*
 * Reads a whole sheet, drops the empty rows at its end and lays out the rest in three buffers,
 * which are written only once all are complete. Each row adds one number to the starts and
 * SHEET_ROW_TEXTS numbers to the ends, so a row's place in either follows from its index alone,
 * and a text starts where the one before it ends.
 */
#include "sheet_rows.h"

#include "escaped_text.h"
#include "sheet_cells.h"
#include "sheet_reading.h"
#include "table_rows.h"
#include "weapon_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void append_le32(std::string& out, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte) {
        out += static_cast<char>(value >> (8U * static_cast<unsigned>(byte)));
    }
}

// Each step moves on by the length shown_character gives, so that length must never be zero.
void append_shown_text(std::string& out, std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        ShownCharacter character = shown_character(bytes + at, text.size() - at);
        append_shown(out, bytes + at, character);
        at += character.length;
    }
}

// The name cell as the import takes it (spaces outside quotes trimmed)
// and as the game shows the record it makes; a name too long for a
// record is shown whole.
void append_shown_cell_name(std::string& out, const SheetCell& cell)
{
    std::string_view name = cell.quoted ? std::string_view(cell.text) : trimmed_cell(cell.text);
    // A zero byte would end the name early in the record, so such a name is also shown as the
    // sheet has it.
    if (name.size() > NAME_MAX_LENGTH || name.find('\0') != std::string_view::npos) {
        append_shown_text(out, name);
        return;
    }
    // Starts zeroed, so that a name shorter than the field has a zero byte after it, where
    // append_shown_name stops.
    WeaponRecord record{};
    std::memcpy(record.name, name.data(), name.size());
    replace_underscores(record);
    append_shown_name(out, record);
}

// A quoted cell counts as content even with nothing in it; a row without cells is empty.
bool is_empty_row(const SheetRow& row)
{
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const SheetCell& cell) { return !cell.quoted && trimmed_cell(cell.text).empty(); });
}

} // namespace

long write_sheet_rows(std::FILE* sheet, std::FILE* lines, std::FILE* texts, std::FILE* text_ends)
{
    std::string bytes;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, sheet)) > 0) {
        bytes.append(block, got);
    }
    Sheet read{};
    if (std::ferror(sheet) != 0 || read_sheet(std::move(bytes), 0, read) != SHEET_READ) {
        return -1;
    }
    std::size_t rows = read.rows.size();
    // Only rows at the end go; an empty row between others keeps its place.
    while (rows > 0 && is_empty_row(read.rows[rows - 1])) {
        --rows;
    }
    std::string shown;
    std::string ends;
    std::string starts;
    for (std::size_t i = 0; i < rows; ++i) {
        const SheetRow& row = read.rows[i];
        append_le32(starts, static_cast<std::uint32_t>(row.line));
        // A lacking cell adds no text but still an end. If the first row holds "Axe", "1" and
        // "20", its ends are 3, 4 and 6, then 6 nine times more. Cells past SHEET_ROW_TEXTS are
        // left out.
        for (std::size_t column = 0; column < SHEET_ROW_TEXTS; ++column) {
            if (column < row.cells.size()) {
                if (column == 0) {
                    append_shown_cell_name(shown, row.cells[0]);
                } else {
                    append_shown_text(shown, trimmed_cell(row.cells[column].text));
                }
            }
            append_le32(ends, static_cast<std::uint32_t>(shown.size()));
        }
    }
    bool written = std::fwrite(starts.data(), 1, starts.size(), lines) == starts.size() &&
                   std::fwrite(shown.data(), 1, shown.size(), texts) == shown.size() &&
                   std::fwrite(ends.data(), 1, ends.size(), text_ends) == ends.size();
    return written ? static_cast<long>(rows) : -1;
}
