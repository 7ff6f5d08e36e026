#include "conversion.h"

#include "file_byte_source.h"
#include "line_scan.h"
#include "weapon_record.h"

#include <cstddef>

namespace {

// As large as the input block, for the same reason.
constexpr std::size_t OUTPUT_BLOCK_SIZE = std::size_t{128} * 1024;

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
        parse_weapon_line(input.source, record);
        if (input.read_failed) {
            return CONVERSION_READ_FAILED;
        }
        replace_underscores(record);
        if (!append_record(output, record)) {
            return CONVERSION_WRITE_FAILED;
        }
    }
    if (input.read_failed) {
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
    // The block is this run's own buffering; the stream needs none.
    std::setvbuf(output, nullptr, _IONBF, 0);
    records.file = output;
    records.used = 0;

    ConversionStatus status = convert_lines(input, records);
    std::fclose(table);
    if (std::fclose(output) != 0 && status == CONVERSION_DONE) {
        status = CONVERSION_WRITE_FAILED;
    }
    return status;
}
