#include "ending_signals.h"

#include <windows.h>

namespace {

const wchar_t* volatile file_to_remove = nullptr;
void (*volatile terminal_restore)() = nullptr;

// Runs on a thread of its own while the run goes on. The new file is
// marked for deletion for as long as it is written, and goes with the
// process; only in the moment between clearing that mark and moving it
// into place does it need removing by name. It was opened with
// FILE_SHARE_DELETE, so that this succeeds while it is open.
BOOL WINAPI undo_and_end(DWORD event)
{
    if (void (*restore)() = terminal_restore) {
        restore();
    }
    if (const wchar_t* path = file_to_remove) {
        DeleteFileW(path);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        // As the system's own handling would, which Wine's does not: 0
        // would tell of a conversion done.
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return FALSE; // and let the default handling end the process
}

} // namespace

void catch_ending_signals()
{
    SetConsoleCtrlHandler(undo_and_end, TRUE);
}

void register_removal_on_end(const wchar_t* path)
{
    file_to_remove = path;
}

void register_restore_on_end(void (*restore)())
{
    terminal_restore = restore;
}
