// The keystroke read on a real pseudo-terminal.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test starts convert_weapons on a pseudo-terminal of its own, types or signals at it, and
// checks how it ended, whether weapon.dat was made and, in most cases, that the terminal's
// settings came back. The order is to construct TerminalRun, wait for raw mode, act, then finish;
// a key sent before raw mode may be thrown away with the earlier input. The test's own descriptors
// stay open until the destructor, so the terminal can still be examined after the program has
// gone.
const std::string SCREEN_PROMPT = "Press C to convert W.txt to weapon.dat\r\n";
const std::string TABLE = "Axe 1 2 3\n";

// Compared field by field, since padding in the struct could make equal settings look different.
// Line speeds are left out.
bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// convert_weapons with a pseudo-terminal as its controlling terminal. The
// test keeps the terminal's own side open, to look at its settings and at
// what input is left in it after the run.
struct TerminalRun {
    int screen = -1;   // what the test types into and reads the screen from
    int terminal = -1; // the program's standard input and output
    // Stays -1 until the fork and is -1 again once finish has reaped the child, so the destructor
    // never signals a process number that may have been reused.
    pid_t child = -1;
    termios settings_before{};

    TerminalRun(const ScratchFolder& folder, const std::string& typed_before_start = "")
    {
        if (openpty(&screen, &terminal, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        // Taken before the fork, so these are the settings the program finds and has to put back.
        tcgetattr(terminal, &settings_before);
        if (!typed_before_start.empty()) {
            EXPECT_EQ(write(screen, typed_before_start.data(), typed_before_start.size()),
                      static_cast<ssize_t>(typed_before_start.size()));
            // The terminal hands typed bytes on asynchronously; their echo
            // shows that they have arrived before the program starts.
            EXPECT_EQ(screen_text(), typed_before_start);
        }
        std::string program = tool_path("convert_weapons");
        child = fork();
        if (child == 0) {
            // Only the leader of a session that has no terminal yet can take one as its
            // controlling terminal, so this comes before TIOCSCTTY.
            setsid();
            ioctl(terminal, TIOCSCTTY, 0);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            close(screen);
            if (chdir(folder.path.c_str()) != 0) {
                // _exit skips the exit handlers and buffered output copied from the test process;
                // 127 is a status that none of the tests expects.
                _exit(127);
            }
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~TerminalRun()
    {
        // A result of 0 means the child still runs, as when a failed ASSERT left the test early.
        // If it has already ended, this same call reaps it.
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(screen);
        close(terminal);
    }

    // A copy would close the same descriptors and kill the same child a second time.
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Waits until the program has put the terminal in raw mode for its read.
    bool wait_until_raw() const
    {
        // The settings belong to the terminal, not to a descriptor, so the program's change shows
        // through the test's own one. 1000 tries of 5 ms give it about five seconds.
        for (int tries = 0; tries < 1000; ++tries) {
            termios now{};
            tcgetattr(terminal, &now);
            if ((now.c_lflag & ICANON) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const std::string& keys) const
    {
        EXPECT_EQ(write(screen, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the program to end; returns its wait status.
    int finish()
    {
        int status = 0;
        // Polled rather than waited for, so that a program stuck on its read fails the test after
        // about five seconds instead of hanging it.
        for (int tries = 0; tries < 1000; ++tries) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the program did not end";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        child = -1;
        // On Linux -1 decodes as neither an exit nor a death by signal, so the callers' status
        // checks fail too.
        return -1;
    }

    std::string screen_text() const
    {
        std::string text;
        pollfd ready{screen, POLLIN, 0};
        char bytes[256];
        // Output counts as finished after 50 ms of silence. What is read here is gone from the
        // screen, so a later call returns only newer text.
        while (poll(&ready, 1, 50) > 0) {
            ssize_t count = read(screen, bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            text.append(bytes, static_cast<std::size_t>(count));
        }
        return text;
    }

    bool settings_restored() const
    {
        termios after{};
        tcgetattr(terminal, &after);
        return same_settings(settings_before, after);
    }

    // Input still waiting in the terminal, which the shell would read next.
    std::string leftover_input() const
    {
        // This changes the terminal's settings and does not put them back, so settings_restored
        // has to be called first. Without ICANON, bytes that no Enter followed can be read too.
        termios peek = settings_before;
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // With VMIN 0 and VTIME 1 a read gives up after a tenth of a second and returns 0, which
        // ends the loop below.
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 1;
        // TCSANOW keeps the waiting input; TCSAFLUSH would discard the very bytes being looked
        // for.
        tcsetattr(terminal, TCSANOW, &peek);
        std::string left;
        char bytes[64];
        ssize_t count = 0;
        while ((count = read(terminal, bytes, sizeof bytes)) > 0) {
            left.append(bytes, static_cast<std::size_t>(count));
        }
        return left;
    }
};

bool exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(Keystroke, CWithoutEnterConvertsAndIsNotEchoed)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder);
    ASSERT_TRUE(run.wait_until_raw());
    run.type("c");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    // An echoed c would follow the prompt here. The \r\n is the terminal's rendering of the
    // program's line feed.
    EXPECT_EQ(run.screen_text(), SCREEN_PROMPT);
    EXPECT_EQ(folder.read("weapon.dat").size(), 73U);
    EXPECT_TRUE(run.settings_restored());
}

TEST(Keystroke, SignalAndControlKeysAreOrdinaryKeys)
{
    // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-V, which a terminal normally acts on itself. Were
    // signals left on, the first would end the program by SIGINT and the exit status check would
    // fail.
    for (const char* key : {"\x03", "\x1a", "\x1c", "\x13", "\x16"}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw());
        run.type(key);
        int status = run.finish();
        EXPECT_TRUE(exited_with(status, 0)) << "key 0x" << std::hex << int(key[0]) << ", status " << status;
        EXPECT_FALSE(folder.exists("weapon.dat"));
        EXPECT_TRUE(run.settings_restored());
        EXPECT_EQ(run.leftover_input(), "");
    }
}

TEST(Keystroke, BytesOfAMultiByteKeyDoNotLeak)
{
    // One key press each, of three, five and two bytes: the up arrow, a function key and a UTF-8
    // letter. Bytes left unread would reach the shell as typed input.
    for (const char* key : {"\x1b[A", "\x1b[15~", "\xc3\xa7"}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw());
        run.type(key);
        EXPECT_TRUE(exited_with(run.finish(), 0));
        EXPECT_FALSE(folder.exists("weapon.dat"));
        EXPECT_EQ(run.screen_text(), SCREEN_PROMPT);
        EXPECT_TRUE(run.settings_restored());
        EXPECT_EQ(run.leftover_input(), "");
    }
}

TEST(Keystroke, InputTypedBeforeThePromptIsDiscarded)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder, "c");
    ASSERT_TRUE(run.wait_until_raw());
    // Had the early c been kept, it would have been the key read and weapon.dat would exist; its
    // absence shows that the program acted on x.
    run.type("x");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_FALSE(folder.exists("weapon.dat"));
}

TEST(Keystroke, TerminationWhileWaitingRestoresTheTerminal)
{
    for (int signal_number : {SIGTERM, SIGHUP}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw());
        kill(run.child, signal_number);
        int status = run.finish();
        // The program must still die of the signal itself, not exit with a status of its own, so
        // that its parent sees why it ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
        EXPECT_TRUE(run.settings_restored()) << strsignal(signal_number);
        EXPECT_FALSE(folder.exists("weapon.dat"));
    }
}

} // namespace
