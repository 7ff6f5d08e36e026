// floor_convert: what convert_weapons costs without its scan. It runs as
// the converter does (the prompt, one key, "w.txt" read in the same
// blocks, "weapon.dat" replaced through the converter's own output code,
// with its block size, write-back, sync and rename), but writes one
// zeroed record for each line that memchr finds instead of scanning it.
// The benchmark holds the converter to this floor.
#include "ending_signals.h"
#include "file_byte_source.h"
#include "input_file.h"
#include "keystroke.h"
#include "output_file.h"
#include "record_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One zeroed record a line, lines counted as the scan counts them: a last
// line without its line feed is a line too.
bool write_zeroed_records(std::FILE* table, std::FILE* output)
{
    static FileByteSource input;
    static RecordOutput records;
    attach_file_byte_source(input, table);
    start_record_output(records, output);
    const WeaponRecord zeroed{};
    bool line_open = false;
    while (!byte_source_at_end(input.source)) {
        ByteSource& source = input.source;
        while (const void* line_feed =
                   std::memchr(source.next, '\n', static_cast<std::size_t>(source.end - source.next))) {
            if (!append_record(records, zeroed)) {
                return false;
            }
            source.next = static_cast<const unsigned char*>(line_feed) + 1;
            line_open = false;
        }
        line_open = line_open || source.next != source.end;
        source.next = source.end;
    }
    if (input.read_error != 0 || (line_open && !append_record(records, zeroed))) {
        return false;
    }
    return finish_record_output(records);
}

} // namespace

int main()
{
    catch_ending_signals();
    prepare_keystroke();
    if (std::puts("Press C to convert W.txt to weapon.dat") == EOF || std::fflush(stdout) != 0) {
        release_keystroke();
        return EXIT_FAILURE;
    }
    int key = read_keystroke();
    if (key != 'C' && key != 'c') {
        return EXIT_FAILURE;
    }
    OpenRefusal refusal = OPEN_NOT_REFUSED;
    std::FILE* table = open_input("w.txt", refusal);
    static OutputFile output;
    if (table == nullptr || !open_output("weapon.dat", table, RECORD_SIZE, output)) {
        return EXIT_FAILURE;
    }
    bool written = write_zeroed_records(table, output.stream);
    std::fclose(table);
    if (!written) {
        abandon_output(output);
        return EXIT_FAILURE;
    }
    return finish_output(output) ? EXIT_SUCCESS : EXIT_FAILURE;
}
