// What the POSIX run adds to ending_signals.h: holding the ending signals
// off while a file is made and registered, and a file to remove that is
// named within a folder's descriptor.
#pragma once

// Blocks every ending signal until release_ending_signals, so that a file
// is never there without the handler knowing of it. Not nested.
void hold_ending_signals();
void release_ending_signals();

// As remove_if_ended, for `name` in the open folder `folder`, until
// remove_if_ended(nullptr). The run names every file it may leave this way.
void remove_in_folder_if_ended(int folder, const char* name);
