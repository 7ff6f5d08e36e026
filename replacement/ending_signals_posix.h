// What the POSIX run adds to ending_signals.h: holding the ending signals
// off while a file is made and registered, and a file to remove that is
// named within a folder's descriptor.
#pragma once

// Blocks every ending signal until release_ending_signals, so that a file
// is never there without the handler knowing of it. Not nested.
void hold_ending_signals();
void release_ending_signals();

// As register_removal_on_end, for `name` in the open folder `folder`, until
// register_removal_on_end(nullptr). The run names every file it may leave this way.
void register_removal_in_folder_on_end(int folder, const char* name);
