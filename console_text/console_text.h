// Everything the three programs show a person goes out through here.
//
// A Windows console takes text as UTF-16. Whatever goes to a console is
// turned from UTF-8 into UTF-16 and written with WriteConsoleW: the
// programs' messages, names from a table as they are, and names from the
// command line, which arrive as UTF-16 and are UTF-8 (WTF-8 for an
// unpaired surrogate) by then. The callers escape controls before; a byte
// that is no UTF-8 shows as U+FFFD. Output to a file or a pipe goes out
// as bytes, unchanged; so does everything on POSIX, where a terminal takes
// the bytes themselves.
#pragma once

#include <cstdio>

// Writes `text` and a line end to `stream`. False when that fails.
bool write_line(std::FILE* stream, const char* text);

// Sends what the C library writes to standard output and standard error,
// where they are the console, through the console writer until
// end_console_route. For a program that writes its output with stdio
// throughout. Call before any output.
void route_to_console();

// Writes out all that the route still holds and ends it. Returns false
// when a write to the console failed; `*shown` tells whether anything
// went there at all.
bool end_console_route(bool* shown);

// Whether `stream` (standard output or standard error) shows on a
// terminal or console, also while it is routed.
bool shows_on_terminal(std::FILE* stream);

// When the console belongs to this process alone, as it does for a
// program started by a double-click, and closes as the process ends:
// writes "Press any key to close this window" and waits for one key
// (Ctrl-C too; a modifier alone is none), so that what the run wrote can
// be read. Elsewhere, and on POSIX, returns at once.
void hold_own_console_window();

#ifdef _WIN32
// A key that changes others and is no key of its own: Shift, Ctrl, Alt,
// the locks and the Windows keys.
bool is_modifier_key(unsigned short virtual_key);

// For a read of console keys with ENABLE_PROCESSED_INPUT off, in which
// Ctrl-C is a key like any other. Windows gives it so; Wine raises the
// console's Ctrl-C event instead, which, while `taking`, is turned back
// into the key and reaches no other handler. Call with true before the
// read, with false after it.
void take_ctrl_c_as_key(bool taking);
#endif
