// Raw terminal input for the one keystroke.
//
// The terminal is put in a raw mode for the read, through termios:
//   ECHO, ECHONL   off: the key is not shown
//   ICANON         off: no Enter needed; VMIN 1, VTIME 0 waits for one byte
//   ISIG           off: Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes 0x03, 0x1A, 0x1C
//   IEXTEN         off: Ctrl-V (literal-next) and Ctrl-O are ordinary bytes
//   IXON, IXOFF    off: Ctrl-S and Ctrl-Q are ordinary bytes
//   ICRNL, INLCR, IGNCR, ISTRIP off: bytes arrive as the terminal sent them
// Arrow and function keys send an escape sequence, ESC (0x1B) then several
// bytes that arrive together; a multi-byte UTF-8 character likewise starts
// with a byte of 0x80 or above. After such a first byte the rest is drained.
// TCSAFLUSH on entry and on exit discards anything else pending.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESCAPE = 0x1B;
// The bytes of one key arrive within this, even over a slow remote link.
constexpr int FOLLOWING_BYTE_WAIT_MS = 50;

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int TERMINATION_SIGNAL_COUNT = sizeof TERMINATION_SIGNALS / sizeof TERMINATION_SIGNALS[0];

termios saved_settings;
volatile sig_atomic_t settings_changed = 0;
struct sigaction previous_actions[TERMINATION_SIGNAL_COUNT];

extern "C" void restore_terminal_and_die(int signal_number)
{
    if (settings_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    }
    // SA_RESETHAND has restored the default action; the signal is blocked
    // until this handler returns, and then ends the process.
    raise(signal_number);
}

int read_byte()
{
    unsigned char byte = 0;
    ssize_t count = 0;
    do {
        count = read(STDIN_FILENO, &byte, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1 ? byte : KEY_NONE;
}

void drain_following_bytes()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    unsigned char bytes[64];
    while (poll(&input, 1, FOLLOWING_BYTE_WAIT_MS) > 0 && read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
    }
}

void catch_termination()
{
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < TERMINATION_SIGNAL_COUNT; ++i) {
        sigaction(TERMINATION_SIGNALS[i], &action, &previous_actions[i]);
    }
}

void release_termination()
{
    for (int i = 0; i < TERMINATION_SIGNAL_COUNT; ++i) {
        sigaction(TERMINATION_SIGNALS[i], &previous_actions[i], nullptr);
    }
}

} // namespace

void prepare_console()
{
    signal(SIGPIPE, SIG_IGN);
}

int read_keystroke()
{
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return read_byte();
    }
    termios raw = saved_settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    settings_changed = 1;
    catch_termination();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    int key = read_byte();
    if (key == ESCAPE || key >= 0x80) {
        drain_following_bytes();
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    release_termination();
    settings_changed = 0;
    return key;
}
