#include "conversion.h"

#include "line_scan.h"
#include "weapon_record.h"

#include <cstddef>

namespace {

// Large blocks keep system calls rare; a 128 KiB block matches what a plain
// user-space copy uses and keeps the whole run well under a megabyte.
constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{128} * 1024;
constexpr std::size_t OUTPUT_BLOCK_SIZE = std::size_t{128} * 1024;

struct TableInput {
    std::FILE* file;
    bool read_failed;
    unsigned char block[INPUT_BLOCK_SIZE];
};

struct RecordOutput {
    std::FILE* file;
    std::size_t used;
    unsigned char block[OUTPUT_BLOCK_SIZE];
};

bool refill_from_file(ByteSource& source)
{
    auto* input = static_cast<TableInput*>(source.owner);
    std::size_t count = std::fread(input->block, 1, INPUT_BLOCK_SIZE, input->file);
    if (count == 0) {
        input->read_failed = std::ferror(input->file) != 0;
        return false;
    }
    source.next = input->block;
    source.end = input->block + count;
    return true;
}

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

ConversionStatus convert_lines(TableInput& input, RecordOutput& output)
{
    ByteSource source{input.block, input.block, refill_from_file, &input};
    WeaponRecord record{};
    while (!byte_source_at_end(source)) {
        parse_weapon_line(source, record);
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
    // The blocks are this run's own buffering; the streams need none.
    std::setvbuf(table, nullptr, _IONBF, 0);
    std::setvbuf(output, nullptr, _IONBF, 0);
    // A quarter megabyte is too much for some platforms' default stacks.
    static TableInput input;
    static RecordOutput records;
    input.file = table;
    input.read_failed = false;
    records.file = output;
    records.used = 0;

    ConversionStatus status = convert_lines(input, records);
    std::fclose(table);
    if (std::fclose(output) != 0 && status == CONVERSION_DONE) {
        status = CONVERSION_WRITE_FAILED;
    }
    return status;
}
