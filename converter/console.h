// The one keystroke that gates the conversion, read from standard input.
//
// On a terminal or console the key is read without echo and without Enter,
// and every key is an ordinary byte: no signal keys, no flow control, no
// literal-next. What was typed before the call is discarded, and so are the
// further bytes of a key that sends several (an arrow or function key).
// When standard input is redirected, its first byte is the key.
#pragma once

// The input ended, or a read failed, before any key came.
inline constexpr int KEY_NONE = -1;

// Makes a write to a closed pipe fail with an error that the run reports,
// rather than end the process with a signal. Call it before any output.
void prepare_console();

// Waits for the key and returns its first byte (0 to 255), or KEY_NONE.
// The terminal's settings are restored before it returns, and also when a
// termination signal ends the process while it waits.
int read_keystroke();
