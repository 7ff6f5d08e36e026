/*
 * Packs encoded records end to end in one block and writes it out once no further record fits.
 * Starting must come first and finishing last, since a partly filled block reaches the file only
 * then.
 */
#include "record_output.h"

namespace {

bool flush_records(RecordOutput& output)
{
    std::size_t count = output.used;
    // Emptied before the write, so a block whose write fails is dropped, not offered again.
    output.used = 0;
    if (std::fwrite(output.block, 1, count, output.file) != count) {
        return false;
    }
    note_written(output.write_back, output.file, count);
    return true;
}

} // namespace

void start_record_output(RecordOutput& output, std::FILE* file)
{
    output.file = file;
    output.used = 0;
    output.write_back = WriteBack{};
}

bool append_record(RecordOutput& output, const WeaponRecord& record)
{
    if (OUTPUT_BLOCK_SIZE - output.used < RECORD_SIZE && !flush_records(output)) {
        return false;
    }
    encode_weapon_record(record, output.block + output.used);
    output.used += RECORD_SIZE;
    return true;
}

std::size_t make_record_room(RecordOutput& output)
{
    if (OUTPUT_BLOCK_SIZE - output.used < RECORD_SIZE && !flush_records(output)) {
        return 0;
    }
    return (OUTPUT_BLOCK_SIZE - output.used) / RECORD_SIZE;
}

bool finish_record_output(RecordOutput& output)
{
    return flush_records(output) && std::fflush(output.file) == 0;
}
