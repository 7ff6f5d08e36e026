// What the run undoes when something from outside ends it.
//
// On POSIX that is every catchable signal whose default action ends the
// process; on Windows, the console's Ctrl-C, Ctrl-Break, close, logoff and
// shutdown events. The process then still ends as it would have, of the
// same signal, once the terminal is restored and the half-written new
// weapon.dat is removed; on Windows Ctrl-C, Ctrl-Break and the window's
// closing end it with STATUS_CONTROL_C_EXIT, as the system's own handling
// does. A signal that the parent left ignored stays
// ignored. SIGPIPE and SIGXFSZ are ignored instead of caught, so that a
// write into a closed pipe or past the file-size limit fails with an
// error that the run reports.
//
// The two calls below only register what the handler is to undo; nothing
// is removed or restored by them.
#pragma once

#include "path_char.h"

// Call once, before any output.
void catch_ending_signals();

// The file to remove if the process is ended, or null for none. The bytes
// behind `path` must stay in place for as long as it is registered.
void register_removal_on_end(const PathChar* path);

// What restores the terminal if the process is ended, or null for
// nothing. It runs inside a signal handler or a console handler thread,
// so it may only make calls that are safe there.
void register_restore_on_end(void (*restore)());
