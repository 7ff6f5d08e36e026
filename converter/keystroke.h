// The one keystroke that gates the conversion, read from standard input.
//
// On a terminal or console the key is read without echo and without Enter,
// and every key is an ordinary byte: no signal keys, no flow control, no
// literal-next. What was typed before prepare_keystroke is discarded, and
// so are the further bytes of a key that sends several (an arrow or
// function key, a character of several bytes). On a POSIX terminal what is
// typed after the key is left for whatever reads the terminal next; a
// Windows console's input is flushed after the key, which also drops the
// rest of the key's events.
// When standard input is redirected, its first byte is the key.
#pragma once

// The input ended before any key came.
inline constexpr int KEY_NONE = -1;
// Standard input could not be read: closed, a directory, an I/O error.
inline constexpr int KEY_READ_FAILED = -2;

// Call before the prompt is written: the terminal or console is set for
// the key and earlier typing discarded now, so that a key typed the moment
// the prompt shows is neither echoed nor lost. On POSIX the terminal goes
// raw here (read_keystroke restores it), on Windows the console's input
// mode is set. A POSIX background job stops here until it is brought to
// the foreground, so that its prompt shows only once the key can be typed.
void prepare_keystroke();

// Puts back what prepare_keystroke set, when no key is to be read after
// all (the prompt could not be written).
void release_keystroke();

// Waits for the key and returns its first byte (0 to 255), KEY_NONE or
// KEY_READ_FAILED. The terminal's settings are restored before it returns,
// and also when a signal ends the process or stops it while it waits.
int read_keystroke();
