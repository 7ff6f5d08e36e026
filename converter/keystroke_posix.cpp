// Raw terminal input for the one keystroke.
//
// The terminal is put in a raw mode for the read, through termios:
//   ECHO, ECHONL   off: the key is not shown
//   ICANON         off: no Enter needed; VMIN 1, VTIME 0 waits for one byte
//   ISIG           off: Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes 0x03, 0x1A, 0x1C
//   IEXTEN         off: Ctrl-V (literal-next) and Ctrl-O are ordinary bytes
//   IXON, IXOFF    off: Ctrl-S and Ctrl-Q are ordinary bytes
//   ICRNL, INLCR, IGNCR, ISTRIP off: bytes arrive as the terminal sent them
//   BRKINT         off: a BREAK on a serial line is no Ctrl-C either
// Arrow and function keys send an escape sequence, ESC (0x1B) then several
// bytes that arrive together; a multi-byte UTF-8 character likewise starts
// with a byte of 0x80 or above. After such a first byte the rest is drained.
// The terminal goes raw before the prompt is written, so that a key typed
// the moment the prompt shows is neither echoed nor discarded; TCSAFLUSH
// on entry discards what was typed before, and on exit anything else
// pending.
//
// The terminal is the user's shell's as much as ours, so it is changed
// only while this process is its foreground job. A background run leaves
// it alone and its read stops the process (SIGTTIN), as any background
// read does; continued in the foreground (SIGCONT), it goes raw. Stopped
// with SIGTSTP, it puts the settings back first.
#include "keystroke.h"

#include "ending_signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESCAPE = 0x1B;
// The bytes of one key arrive within this, even over a slow remote link.
constexpr int FOLLOWING_BYTE_WAIT_MS = 50;

termios saved_settings;
termios raw_settings;
// Set while the settings in force are raw_settings, put there by us; set
// before tcsetattr is asked, so that a signal taken at any moment of the
// change restores the terminal.
volatile sig_atomic_t terminal_raw = 0;

struct JobControl {
    struct sigaction previous_stop;
    struct sigaction previous_continue;
};

// Between prepare_keystroke and the end of the read: the terminal is
// ours, and the job-control handlers are installed.
bool keystroke_prepared = false;
JobControl job_control{};

bool in_foreground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// These two run inside signal handlers as well: tcgetpgrp, getpgrp and
// tcsetattr are safe there.
void enter_raw()
{
    if (!in_foreground()) {
        return;
    }
    terminal_raw = 1;
    int result = 0;
    do {
        result = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_settings);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        terminal_raw = 0;
    }
}

void leave_raw()
{
    if (terminal_raw != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
        terminal_raw = 0;
    }
}

// The handlers run with every signal blocked (sa_mask), so that neither a
// second stop nor an ending signal cuts into their change of the terminal.
void install_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    // An interrupted call starts again, under the new settings: the read
    // of the key, and the write of the prompt, which a background job
    // stops on a terminal set to tostop until it is continued.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

extern "C" void continue_raw(int /*signal_number*/)
{
    int saved_errno = errno;
    if (in_foreground()) {
        enter_raw();
    } else {
        terminal_raw = 0; // whoever runs the terminal now has set it their way
    }
    errno = saved_errno;
}

extern "C" void stop_cooked(int signal_number)
{
    int saved_errno = errno;
    leave_raw();
    // Stop as the default action would: the signal raised here waits,
    // blocked, until it alone is unblocked. The default is in place for
    // that moment only; a second stop sent on the heels of the first has
    // found this handler, not the default, and waits with it instead of
    // stopping the process on a raw terminal.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
    // Continued, and continue_raw runs once this returns; or never
    // stopped, since the kernel does not stop an orphaned process group.
    // Either way the wait goes on, raw if in the foreground.
    install_handler(signal_number, stop_cooked);
    if (terminal_raw == 0 && in_foreground()) {
        enter_raw();
    }
    errno = saved_errno;
}

void catch_job_control(JobControl& saved)
{
    sigaction(SIGCONT, nullptr, &saved.previous_continue);
    install_handler(SIGCONT, continue_raw);
    sigaction(SIGTSTP, nullptr, &saved.previous_stop);
    if (saved.previous_stop.sa_handler != SIG_IGN) {
        install_handler(SIGTSTP, stop_cooked);
    }
}

void release_job_control(const JobControl& saved)
{
    sigaction(SIGTSTP, &saved.previous_stop, nullptr);
    sigaction(SIGCONT, &saved.previous_continue, nullptr);
}

// Keeps the job-control handlers from running while the run changes the
// terminal and the handlers themselves; returns the mask to put back.
sigset_t hold_job_control()
{
    sigset_t job_signals;
    sigemptyset(&job_signals);
    sigaddset(&job_signals, SIGTSTP);
    sigaddset(&job_signals, SIGCONT);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &job_signals, &previous);
    return previous;
}

// Reads one byte, waiting for it also when the parent left standard input
// non-blocking; that flag belongs to the open file, which the parent
// shares, so it is left as it is.
int wait_for_byte()
{
    for (;;) {
        unsigned char byte = 0;
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count == 0) {
            return KEY_NONE;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            poll(&input, 1, -1);
        } else if (errno != EINTR) {
            return KEY_READ_FAILED;
        }
    }
}

void drain_following_bytes()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    unsigned char bytes[64];
    while (poll(&input, 1, FOLLOWING_BYTE_WAIT_MS) > 0 && read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void prepare_keystroke()
{
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return;
    }
    raw_settings = saved_settings;
    raw_settings.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_settings.c_cc[VMIN] = 1;
    raw_settings.c_cc[VTIME] = 0;

    sigset_t previous_mask = hold_job_control();
    register_restore_on_end(leave_raw);
    catch_job_control(job_control);
    enter_raw();
    keystroke_prepared = true;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

void release_keystroke()
{
    if (!keystroke_prepared) {
        return;
    }
    sigset_t previous_mask = hold_job_control();
    leave_raw();
    release_job_control(job_control);
    register_restore_on_end(nullptr);
    keystroke_prepared = false;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

int read_keystroke()
{
    if (!keystroke_prepared) {
        return wait_for_byte();
    }
    int key = wait_for_byte();
    if (key == ESCAPE || key >= 0x80) {
        drain_following_bytes();
    }
    release_keystroke();
    return key;
}
