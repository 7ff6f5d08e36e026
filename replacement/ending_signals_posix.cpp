#include "ending_signals_posix.h"
#include "ending_signals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The catchable signals whose default action ends the process, besides
// the real-time ones, which all end it. Those that not every system has
// are named only where they exist.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Set and cleared by the run, read by the handler.
const char* volatile file_to_remove = nullptr;
volatile int folder_of_file_to_remove = AT_FDCWD;
void (*volatile terminal_restore)() = nullptr;

// Every signal is blocked while this runs (sa_mask), so that a second
// signal, the same one or another, waits until the terminal is restored
// and the file removed. The handler stays installed until it has done
// that: with SA_RESETHAND the default action would be back from the
// moment the first signal is taken, and the same signal sent again (as
// timeout sends it, to the program and then to its group) would end the
// process before this ran.
extern "C" void undo_and_end(int signal_number)
{
    if (void (*restore)() = terminal_restore) {
        restore();
    }
    if (const char* path = file_to_remove) {
        unlinkat(folder_of_file_to_remove, path, 0);
    }
    // Now the default action, on the signal raised here: it waits while
    // the signal is blocked, and ends the process when the handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// A signal the parent ignored (nohup) is left ignored; the handler is
// installed only after asking, so that there is no moment in which such
// a signal would end the run.
void catch_unless_ignored(int signal_number)
{
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

} // namespace

void catch_ending_signals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : ENDING_SIGNALS) {
        catch_unless_ignored(signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        catch_unless_ignored(signal_number);
    }
#endif
}

void register_removal_on_end(const char* path)
{
    file_to_remove = path;
}

void register_restore_on_end(void (*restore)())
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
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending, signal_number);
    }
#endif
    sigprocmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void release_ending_signals()
{
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void register_removal_in_folder_on_end(int folder, const char* name)
{
    file_to_remove = nullptr;
    folder_of_file_to_remove = folder;
    file_to_remove = name;
}
