#include "ending_signals_posix.h"
#include "ending_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The catchable signals whose default action ends the process, besides
// the real-time ones, which all end it.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Set and cleared by the run, read by the handler.
const char* volatile file_to_remove = nullptr;
volatile int folder_of_file_to_remove = AT_FDCWD;
void (*volatile terminal_restore)() = nullptr;

extern "C" void undo_and_end(int signal_number)
{
    if (void (*restore)() = terminal_restore) {
        restore();
    }
    if (const char* path = file_to_remove) {
        unlinkat(folder_of_file_to_remove, path, 0);
    }
    // SA_RESETHAND has put back the default action, and the signal stays
    // blocked until the handler returns; then it ends the process.
    raise(signal_number);
}

// One call a signal in the usual case, since a run is short.
void catch_unless_ignored(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    struct sigaction previous {};
    if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        sigaction(signal_number, &previous, nullptr);
    }
}

} // namespace

void catch_ending_signals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : ENDING_SIGNALS) {
        catch_unless_ignored(signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        catch_unless_ignored(signal_number);
    }
}

void remove_if_ended(const char* path)
{
    file_to_remove = path;
}

void restore_if_ended(void (*restore)())
{
    terminal_restore = restore;
}

namespace {

sigset_t mask_before_hold;

} // namespace

void hold_ending_signals()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(&ending, signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending, signal_number);
    }
    sigprocmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void release_ending_signals()
{
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void remove_in_folder_if_ended(int folder, const char* name)
{
    file_to_remove = nullptr;
    folder_of_file_to_remove = folder;
    file_to_remove = name;
}
