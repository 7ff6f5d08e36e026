/*
 * Settles the output once writing ends: a replacement is moved into place or removed, a file
 * written in place kept or cut.
 */
#include "output_file.h"

#include "ending_signals.h"
#include "output_file_platform.h"

bool finish_output(OutputFile& output)
{
    int closed = std::fclose(output.stream);
    output.stream = nullptr;
    if (!output.replacing) {
        return closed == 0;
    }
    if (closed != 0 || !put_new_file_in_place(output)) {
        // The stream is already null, so this goes straight to removing the new file.
        abandon_output(output);
        return false;
    }
    register_removal_on_end(nullptr);
    return true;
}

void abandon_output(OutputFile& output)
{
    if (output.stream != nullptr) {
        // The failure is told already; a file that cannot be cut stays as it is.
        if (!output.replacing) {
            // Needs the open descriptor, so it comes before fclose.
            cut_to_whole_records(output.stream);
        }
        std::fclose(output.stream);
        output.stream = nullptr;
    }
    if (output.replacing) {
        remove_new_file(output);
        register_removal_on_end(nullptr);
    }
}
