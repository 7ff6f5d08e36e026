// Raw terminal input for the one keystroke.
//
// The terminal is put in a raw mode for the read, through termios:
//   ECHO, ECHONL   off: the key is not shown
//   ICANON         off: no Enter needed; VMIN 1, VTIME 0 waits for one byte
//   ISIG           off: Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes 0x03, 0x1A, 0x1C
//   IEXTEN         off: Ctrl-V (literal-next) and Ctrl-O are ordinary bytes
//   IXON, IXOFF    off: Ctrl-S and Ctrl-Q are ordinary bytes
//   ISTRIP, ICRNL, INLCR, IGNCR, IUCLC, PARMRK off: bytes arrive as the
//                  terminal sent them (with ISTRIP, the first byte of é
//                  would be a C)
//   BRKINT         off: a BREAK on a serial line is no Ctrl-C either
// Arrow and function keys send an escape sequence, ESC (0x1B) then several
// bytes that arrive together; a multi-byte UTF-8 character likewise starts
// with a byte of 0xC0 or above. After such a first byte the rest of the
// key is read too, one byte at a time and only as far as the form of the
// key goes, so that nothing of the key reaches the shell and whatever is
// typed after it does. A terminal cannot be peeked into: a byte that
// breaks the form (a lone lead byte followed by a letter) is taken with
// the key.
// The terminal goes raw before the prompt is written, so that a key typed
// the moment the prompt shows is neither echoed nor discarded; TCSAFLUSH
// on entry discards what was typed before. TCSADRAIN on exit keeps what
// was typed after the key, for the shell.
//
// The terminal is the user's shell's as much as ours, so a job that the
// terminal has put in the background leaves it alone: started so, it
// stops before its prompt, as the kernel stops a background job that sets
// its terminal, and goes raw and writes the prompt once continued in the
// foreground (SIGCONT). A terminal that is not the controlling terminal
// (a run started with setsid) has no foreground job to wait for, and goes
// raw at once. Stopped by any stop signal (SIGTSTP, SIGTTIN, SIGTTOU), the
// run puts the settings back first.
#include "keystroke.h"

#include "ending_signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESCAPE = 0x1B;
// The 8-bit forms of ESC [ and ESC O, from a terminal set to send them.
constexpr int CONTROL_SEQUENCE_INTRODUCER = 0x9B;
constexpr int SINGLE_SHIFT_THREE = 0x8F;
// The bytes of one key arrive within this, even over a slow remote link.
constexpr int FOLLOWING_BYTE_WAIT_MS = 50;

constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];
// What a background job waits for the foreground with, the first that the
// parent did not leave ignored.
constexpr int WAITING_STOP_SIGNALS[] = {SIGTTOU, SIGTTIN};

// The settings to put back: the terminal's own, as they were when it went
// raw. They are taken again each time it goes raw from settings that are
// not ours, since a shell that brings a stopped job back may hand it the
// terminal set otherwise than when the job started.
termios saved_settings;
termios raw_settings;
// Set while the settings in force are raw_settings, put there by us; set
// before tcsetattr is asked, so that a signal taken at any moment of the
// change restores the terminal.
volatile sig_atomic_t terminal_raw = 0;
// Set by every SIGCONT, so that the run can tell whether a stop signal
// that it sent itself stopped it.
volatile sig_atomic_t continued = 0;

struct JobControl {
    struct sigaction previous_stop[STOP_SIGNAL_COUNT];
    struct sigaction previous_continue;
};

// Between prepare_keystroke and the end of the read: the terminal is
// ours, and the job-control handlers are installed.
bool keystroke_prepared = false;
JobControl job_control{};

// Only a real background job: the terminal has a foreground process group
// and it is another. A terminal that is not the controlling terminal
// fails the question (ENOTTY), and has no foreground job to take it from.
bool in_background()
{
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground > 0 && foreground != getpgrp();
}

// These two run inside signal handlers as well: tcgetpgrp, getpgrp,
// tcgetattr and tcsetattr are safe there.
void enter_raw()
{
    if (in_background()) {
        return;
    }
    if (terminal_raw == 0) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
            return;
        }
        raw_settings = saved_settings;
        raw_settings.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON | IXOFF | ISTRIP | ICRNL | INLCR | IGNCR | PARMRK);
#ifdef IUCLC
        raw_settings.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
        raw_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_settings.c_cc[VMIN] = 1;
        raw_settings.c_cc[VTIME] = 0;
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
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings);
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
    continued = 1;
    if (in_background()) {
        terminal_raw = 0; // whoever runs the terminal now has set it their way
    } else {
        enter_raw();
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
    // Either way the wait goes on, raw unless in the background.
    install_handler(signal_number, stop_cooked);
    if (terminal_raw == 0) {
        enter_raw();
    }
    errno = saved_errno;
}

void catch_job_control(JobControl& saved)
{
    sigaction(SIGCONT, nullptr, &saved.previous_continue);
    install_handler(SIGCONT, continue_raw);
    for (int index = 0; index < STOP_SIGNAL_COUNT; ++index) {
        sigaction(STOP_SIGNALS[index], nullptr, &saved.previous_stop[index]);
        if (saved.previous_stop[index].sa_handler != SIG_IGN) {
            install_handler(STOP_SIGNALS[index], stop_cooked);
        }
    }
}

void release_job_control(const JobControl& saved)
{
    for (int index = 0; index < STOP_SIGNAL_COUNT; ++index) {
        sigaction(STOP_SIGNALS[index], &saved.previous_stop[index], nullptr);
    }
    sigaction(SIGCONT, &saved.previous_continue, nullptr);
}

// Keeps the job-control handlers from running while the run changes the
// terminal and the handlers themselves; returns the mask to put back.
sigset_t hold_job_control()
{
    sigset_t job_signals;
    sigemptyset(&job_signals);
    for (int signal_number : STOP_SIGNALS) {
        sigaddset(&job_signals, signal_number);
    }
    sigaddset(&job_signals, SIGCONT);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &job_signals, &previous);
    return previous;
}

// A background job stops here, before its prompt, as the kernel stops one
// that sets its terminal (SIGTTOU) or, where that is ignored, reads it
// (SIGTTIN): the signal goes to the whole job, as the kernel's does.
// Continued in the foreground, continue_raw has set the terminal. The
// kernel does not stop an orphaned process group: such a run goes on,
// and its read fails as any read of such a job does.
void wait_for_the_foreground()
{
    int stop = 0;
    for (int signal_number : WAITING_STOP_SIGNALS) {
        struct sigaction action {};
        if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            stop = signal_number;
            break;
        }
    }
    while (stop != 0 && terminal_raw == 0 && in_background()) {
        continued = 0;
        kill(0, stop);
        if (continued == 0) {
            return;
        }
    }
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

// The next byte of the key, or -1 when none comes in time.
int following_byte()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    unsigned char byte = 0;
    if (poll(&input, 1, FOLLOWING_BYTE_WAIT_MS) > 0 && read(STDIN_FILENO, &byte, 1) == 1) {
        return byte;
    }
    return -1;
}

// After ESC [ or ESC O: parameter bytes (0x30 to 0x3F) and intermediate
// bytes (0x20 to 0x2F), then one final byte (0x40 to 0x7E). The Linux
// console's F1 to F5 are ESC [ [ and a letter.
void read_rest_of_control_sequence(int introducer)
{
    int byte = following_byte();
    if (introducer == '[' && byte == '[') {
        byte = following_byte();
    }
    while (byte >= 0x20 && byte <= 0x3F) {
        byte = following_byte();
    }
}

// The continuation bytes (0x80 to 0xBF) that a UTF-8 lead byte announces.
void read_rest_of_character(int lead)
{
    int following = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (; following > 0; --following) {
        int byte = following_byte();
        if (byte < 0x80 || byte > 0xBF) {
            return;
        }
    }
}

void read_rest_of_key(int first)
{
    int byte = first;
    // ESC and another key is that key with Alt; ESC ESC and an arrow key's
    // sequence, on some terminals, an arrow key with Alt.
    while (byte == ESCAPE) {
        byte = following_byte();
        if (byte == '[' || byte == 'O') {
            read_rest_of_control_sequence(byte);
            return;
        }
    }
    if (byte == CONTROL_SEQUENCE_INTRODUCER || byte == SINGLE_SHIFT_THREE) {
        read_rest_of_control_sequence(byte == CONTROL_SEQUENCE_INTRODUCER ? '[' : 'O');
        return;
    }
    if (byte >= 0) {
        read_rest_of_character(byte);
    }
}

} // namespace

void prepare_keystroke()
{
    termios settings{};
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    sigset_t previous_mask = hold_job_control();
    register_restore_on_end(leave_raw);
    catch_job_control(job_control);
    enter_raw();
    keystroke_prepared = true;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    wait_for_the_foreground();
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
    read_rest_of_key(key);
    release_keystroke();
    return key;
}
