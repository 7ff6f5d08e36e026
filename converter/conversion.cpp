#include "conversion.h"

#include "file_byte_source.h"
#include "line_scan.h"
#include "record_output.h"
#include "weapon_record.h"

namespace {

ConversionStatus convert_lines(FileByteSource& input, RecordOutput& output)
{
    WeaponRecord record{};
    while (!byte_source_at_end(input.source)) {
        if (input.source.next < input.source.whole_lines_end) {
            // The lines whole in the input block, straight into the output block.
            std::size_t room = make_record_room(output);
            if (room == 0) {
                return CONVERSION_WRITE_FAILED;
            }
            output.used += RECORD_SIZE * convert_whole_lines(input.source, record, output.block + output.used, room);
            continue;
        }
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
        static_cast<void>(finish_record_output(output));
        return CONVERSION_READ_FAILED;
    }
    return finish_record_output(output) ? CONVERSION_DONE : CONVERSION_WRITE_FAILED;
}

} // namespace

ConversionStatus convert_table(std::FILE* table, std::FILE* output)
{
    // Some hundred kilobytes are too much for some platforms' default stacks.
    static FileByteSource input;
    static RecordOutput records;
    attach_file_byte_source(input, table);
    start_record_output(records, output);
    return convert_lines(input, records);
}
