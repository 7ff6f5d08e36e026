#include "conversion.h"

#include "file_byte_source.h"
#include "line_scan.h"
#include "weapon_record.h"

#include <cstddef>

namespace {

// As many whole records as fit in an input block, so that each write
// moves as much as each read and ends on a record's end.
constexpr std::size_t OUTPUT_BLOCK_SIZE = INPUT_BLOCK_SIZE / RECORD_SIZE * RECORD_SIZE;

struct RecordOutput {
    std::FILE* file;
    std::size_t used;
    unsigned char block[OUTPUT_BLOCK_SIZE];
};

bool flush_records(RecordOutput& output)
{
    std::size_t count = output.used;
    output.used = 0;
    return std::fwrite(output.block, 1, count, output.file) == count;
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

ConversionStatus convert_lines(FileByteSource& input, RecordOutput& output)
{
    WeaponRecord record{};
    while (!byte_source_at_end(input.source)) {
        convert_weapon_line(input.source, record);
        if (input.read_error != 0) {
            break;
        }
        if (!append_record(output, record)) {
            return CONVERSION_WRITE_FAILED;
        }
    }
    if (input.read_error != 0) {
        // The line during which the read failed is not converted; the
        // records before it go out, so that a weapon.dat written in place
        // keeps every whole record that was read.
        flush_records(output);
        return CONVERSION_READ_FAILED;
    }
    if (!flush_records(output) || std::fflush(output.file) != 0) {
        return CONVERSION_WRITE_FAILED;
    }
    return CONVERSION_DONE;
}

} // namespace

ConversionStatus convert_table(std::FILE* table, std::FILE* output)
{
    // A quarter megabyte is too much for some platforms' default stacks.
    static FileByteSource input;
    static RecordOutput records;
    attach_file_byte_source(input, table);
    records.file = output;
    records.used = 0;
    return convert_lines(input, records);
}
