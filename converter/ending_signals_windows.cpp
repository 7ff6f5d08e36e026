#include "ending_signals.h"

#include <windows.h>

namespace {

const char* volatile file_to_remove = nullptr;
void (*volatile terminal_restore)() = nullptr;

// Runs on a thread of its own while the run goes on. The new file was
// opened with FILE_SHARE_DELETE, so that deleting it here succeeds while
// it is open; it goes when the process ends.
BOOL WINAPI undo_and_end(DWORD /*event*/)
{
    if (void (*restore)() = terminal_restore) {
        restore();
    }
    if (const char* path = file_to_remove) {
        DeleteFileA(path);
    }
    return FALSE; // and let the default handling end the process
}

} // namespace

void catch_ending_signals()
{
    SetConsoleCtrlHandler(undo_and_end, TRUE);
}

void register_removal_on_end(const char* path)
{
    file_to_remove = path;
}

void register_restore_on_end(void (*restore)())
{
    terminal_restore = restore;
}
