/*
 * Turns weapon records into shown names and the offsets where they end, one block of records at a
 * time. Each block's names and ends are written before the next is read, so memory use does not
 * grow with the number of records, and a running total carries the offsets from block to block.
 */
#include "table_rows.h"

#include "escaped_text.h"
#include "weapon_record.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Records read at a time: a block of about 300 KB.
constexpr std::size_t RECORDS_A_BLOCK = 4096;

} // namespace

void append_shown_name(std::string& out, const WeaponRecord& record)
{
    // The search is bounded by the field, since a name that fills it has no zero byte.
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    for (std::size_t at = 0; at < length;) {
        // Printable ASCII, most of every name, passes whole by the rule.
        if (record.name[at] >= ' ' && record.name[at] < 0x7F) {
            out += static_cast<char>(record.name[at]);
            ++at;
            continue;
        }
        ShownCharacter character = shown_character(record.name + at, length - at);
        append_shown(out, record.name + at, character);
        at += character.length;
    }
}

long write_table_rows(std::FILE* records, std::FILE* names, std::FILE* name_ends)
{
    std::vector<unsigned char> block(RECORDS_A_BLOCK * RECORD_SIZE);
    std::vector<unsigned char> ends(RECORDS_A_BLOCK * sizeof(std::uint32_t));
    std::string shown;
    std::uint64_t names_length = 0;
    long rows = 0;
    WeaponRecord record{};
    for (;;) {
        std::size_t got = std::fread(block.data(), 1, block.size(), records);
        // The division drops a record cut short. That can only be the last one, since a block not
        // filled ends the loop.
        std::size_t whole = got / RECORD_SIZE;
        shown.clear();
        for (std::size_t i = 0; i < whole; ++i) {
            decode_weapon_record(block.data() + i * RECORD_SIZE, record);
            append_shown_name(shown, record);
            // `shown` holds this block's names only, so the length of earlier blocks is added:
            // after 100 bytes, a first name "Axe" ends at 103.
            auto end = static_cast<std::uint32_t>(names_length + shown.size());
            for (std::size_t byte = 0; byte < sizeof end; ++byte) {
                ends[i * sizeof end + byte] = static_cast<unsigned char>(end >> (8 * byte));
            }
        }
        std::size_t ends_size = whole * sizeof(std::uint32_t);
        if (std::fwrite(shown.data(), 1, shown.size(), names) != shown.size() ||
            std::fwrite(ends.data(), 1, ends_size, name_ends) != ends_size) {
            return -1;
        }
        names_length += shown.size();
        rows += static_cast<long>(whole);
        // A short read means the end or an error, and ferror tells which. When the records fill
        // the last block exactly, one more pass reads nothing, writes nothing and returns here.
        if (got < block.size()) {
            return std::ferror(records) != 0 ? -1 : rows;
        }
    }
}
