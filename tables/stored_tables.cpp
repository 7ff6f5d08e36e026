/*
 * Draws records from a byte source until it runs out, either by gathering fixed-size pieces of
 * bytes or by scanning lines of text.
 */
#include "stored_tables.h"

#include "line_scan.h"

#include <cstddef>
#include <cstring>

std::size_t take_stored_record(ByteSource& source, WeaponRecord& record)
{
    // A record that lies whole in the block is read where it lies.
    if (source.end - source.next >= static_cast<std::ptrdiff_t>(RECORD_SIZE)) {
        decode_weapon_record(source.next, record);
        source.next += RECORD_SIZE;
        return RECORD_SIZE;
    }
    unsigned char bytes[RECORD_SIZE];
    std::size_t taken = 0;
    // Puts together a record that straddles blocks. This relies on byte_source_at_end leaving at
    // least one byte between `next` and `end` when it returns false; a step of 0 would never
    // finish.
    while (taken < RECORD_SIZE && !byte_source_at_end(source)) {
        auto available = static_cast<std::size_t>(source.end - source.next);
        // Never more than the record still lacks, so the following record's bytes stay in the
        // source.
        std::size_t step = available < RECORD_SIZE - taken ? available : RECORD_SIZE - taken;
        std::memcpy(bytes + taken, source.next, step);
        source.next += step;
        taken += step;
    }
    if (taken == RECORD_SIZE) {
        decode_weapon_record(bytes, record);
    }
    return taken;
}

std::vector<WeaponRecord> read_stored_records(ByteSource& source, std::size_t* part_bytes)
{
    std::vector<WeaponRecord> records;
    WeaponRecord record{};
    std::size_t taken = 0;
    while ((taken = take_stored_record(source, record)) == RECORD_SIZE) {
        records.push_back(record);
    }
    *part_bytes = taken;
    return records;
}

std::vector<WeaponRecord> convert_table_records(ByteSource& table)
{
    std::vector<WeaponRecord> records;
    // Has to outlive each round: declared inside the loop, it would start every line from zeros
    // instead of from the line before.
    WeaponRecord record{};
    while (!byte_source_at_end(table)) {
        convert_weapon_line(table, record);
        records.push_back(record);
    }
    return records;
}
