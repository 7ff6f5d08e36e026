#include "ending_signals_windows.h"
#include "ending_signals.h"

#include <windows.h>

#include <cstdlib>

namespace {

const wchar_t* volatile file_to_remove = nullptr;
void (*volatile terminal_restore)() = nullptr;
// Held by the run while it places the new file, and by the handler from
// the moment it runs: a run that meets it held by the handler goes no
// further.
SRWLOCK placing = SRWLOCK_INIT;
volatile LONG table_placed = 0;

// Runs on a thread of its own while the run goes on. The new file is
// marked for deletion for as long as it is written, and goes with the
// process; only in the moment between its creation and the mark does it
// need removing by name. It was opened with FILE_SHARE_DELETE, so that
// this succeeds while it is open.
BOOL WINAPI undo_and_end(DWORD event)
{
    AcquireSRWLockExclusive(&placing); // never released: the run is ending
    if (void (*restore)() = terminal_restore) {
        restore();
    }
    if (table_placed != 0) {
        // weapon.dat holds the new table: all that is left is to close it.
        ExitProcess(EXIT_SUCCESS);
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

void hold_ending_events()
{
    AcquireSRWLockExclusive(&placing);
}

void release_ending_events(bool placed)
{
    if (placed) {
        InterlockedExchange(&table_placed, 1);
    }
    ReleaseSRWLockExclusive(&placing);
}
