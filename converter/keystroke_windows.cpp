// The one keystroke, read from a Windows console.
//
// The console's input mode is cleared for the read:
//   ENABLE_PROCESSED_INPUT off: Ctrl-C arrives as the byte 0x03, not a break
//   ENABLE_LINE_INPUT      off: no Enter needed
//   ENABLE_ECHO_INPUT      off: the key is not shown
// Keys are read as console key events. A key that yields no character (an
// arrow or function key) yields 0, which is no C; a modifier pressed alone
// is no key at all. The input buffer is flushed before the read and after
// it, so that neither earlier typing nor the rest of a key's events (its
// release, a second code) reaches anything after the run.
#include "keystroke.h"

#include "console_text.h"
#include "ending_signals.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;
bool console_prepared = false; // the mode is ours, saved_mode the console's own

void restore_console()
{
    SetConsoleMode(console_input, saved_mode);
}

int read_redirected_byte()
{
    _setmode(_fileno(stdin), _O_BINARY);
    unsigned char byte = 0;
    int count = _read(_fileno(stdin), &byte, 1);
    if (count < 0) {
        return KEY_READ_FAILED;
    }
    return count == 1 ? byte : KEY_NONE;
}

int read_console_key()
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputA(console_input, &record, 1, &count) == 0) {
            return KEY_READ_FAILED;
        }
        if (count == 0) {
            return KEY_NONE;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && key.bKeyDown != 0 && !is_modifier_key(key.wVirtualKeyCode)) {
            return static_cast<unsigned char>(key.uChar.AsciiChar);
        }
    }
}

} // namespace

void prepare_keystroke()
{
    console_input = GetStdHandle(STD_INPUT_HANDLE);
    if (console_input == INVALID_HANDLE_VALUE || GetConsoleMode(console_input, &saved_mode) == 0) {
        return;
    }
    console_prepared = true;
    register_restore_on_end(restore_console);
    // The mode first, then the flush: a key that comes between them is
    // neither echoed nor kept.
    SetConsoleMode(console_input,
                   saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    take_ctrl_c_as_key(true);
    FlushConsoleInputBuffer(console_input);
}

void release_keystroke()
{
    if (console_prepared) {
        FlushConsoleInputBuffer(console_input);
        take_ctrl_c_as_key(false);
        SetConsoleMode(console_input, saved_mode);
        register_restore_on_end(nullptr);
        console_prepared = false;
    }
}

int read_keystroke()
{
    if (!console_prepared) {
        return read_redirected_byte();
    }
    int key = read_console_key();
    release_keystroke();
    return key;
}
