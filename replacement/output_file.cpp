#include "output_file.h"

#include "ending_signals.h"
#include "output_file_platform.h"

#include <cstring>

OutputWay choose_output_way(const OldFileFacts& old)
{
    if (old.absent) {
        // Nothing to write in place, and nothing to keep.
        bool made = old.new_file == NEW_FILE_NOT_TRIED || old.new_file == NEW_FILE_MADE;
        return made ? OUTPUT_NEW_FILE : OUTPUT_REFUSED;
    }
    if (!old.ordinary || old.other_links || old.folder_append_only) {
        return OUTPUT_IN_PLACE;
    }
    switch (old.new_file) {
    case NEW_FILE_NOT_TRIED:
        return OUTPUT_NEW_FILE;
    case NEW_FILE_MADE:
        return old.attributes_kept ? OUTPUT_NEW_FILE : OUTPUT_IN_PLACE;
    case NEW_FILE_NOT_ALLOWED:
        return OUTPUT_IN_PLACE;
    case NEW_FILE_FAILED:
        break;
    }
    // Written in place, the old table would be gone before the new one is
    // known to fit where the new file did not.
    return OUTPUT_REFUSED;
}

const char* open_output_failure(const OutputFile& output, int error)
{
    if (output.refusal != OPEN_NOT_REFUSED) {
        return open_refusal_text(output.refusal);
    }
    // Every failure but one sets errno: the file is the one being read.
    return error != 0 ? std::strerror(error) : "it is the file being read";
}

bool finish_output(OutputFile& output)
{
    // A stream that the caller gave a buffer has its last bytes written
    // before they are synced.
    if (std::fflush(output.stream) != 0) {
        abandon_output(output);
        return false;
    }
    if (!output.replacing) {
        bool finished = finish_in_place(output.stream);
        output.stream = nullptr;
        return finished;
    }
    Placement placement = put_new_file_in_place(output);
    if (placement == NEW_FILE_NOT_PLACED) {
        abandon_output(output);
        return false;
    }
    register_removal_on_end(nullptr);
    return placement == NEW_FILE_PLACED;
}

void abandon_output(OutputFile& output)
{
    if (output.stream != nullptr) {
        // The failure is told already; a file that cannot be cut stays as it is.
        if (!output.replacing) {
            cut_to_whole_units(output.stream, output.whole_unit);
        }
        std::fclose(output.stream);
        output.stream = nullptr;
    }
    if (output.replacing) {
        remove_new_file(output);
        register_removal_on_end(nullptr);
    }
}
