// The keystroke read on a real pseudo-terminal.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h> // openpty on the BSDs and macOS
#endif
#include <string>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string SCREEN_PROMPT = "Press C to convert W.txt to weapon.dat\r\n";
const std::string TABLE = "Axe 1 2 3\n";

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A stand-in for a job-control shell: the session leader of the
// terminal, which runs the program as a job of its own process group and
// ends as the program ended. A process group with no such parent would be
// orphaned, and the kernel would not let it stop.
// With `own_session`, the program is started in a session of its own
// instead (setsid), as some launchers start programs: the terminal is
// then not its controlling terminal.
[[noreturn]] void run_as_job(int terminal, int report_pid, const std::function<void()>& exec_program, bool background,
                             bool own_session)
{
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN); // a shell may set the foreground job from anywhere
    pid_t program = fork();
    if (program == 0) {
        if (own_session) {
            setsid();
        } else {
            setpgid(0, 0);
            if (!background) {
                tcsetpgrp(terminal, getpid());
            }
        }
        signal(SIGTTOU, SIG_DFL);
        exec_program();
        _exit(127);
    }
    if (!own_session) {
        setpgid(program, program);
        if (!background) {
            tcsetpgrp(terminal, program);
        }
    }
    // SIGUSR1 asks this shell for "fg": the job to the foreground, continued.
    static pid_t job = 0;
    static int job_terminal = -1;
    job = program;
    job_terminal = terminal;
    struct sigaction to_foreground {};
    to_foreground.sa_handler = [](int) {
        tcsetpgrp(job_terminal, job);
        kill(-job, SIGCONT);
    };
    sigaction(SIGUSR1, &to_foreground, nullptr);
    // Only now, with the handler in place, may the test ask for "fg".
    if (write(report_pid, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
        _exit(127);
    }
    int status = 0;
    while (waitpid(program, &status, 0) != program) {
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// convert_weapons with a pseudo-terminal as its controlling terminal, run
// as a job of a stand-in shell. The test keeps the terminal's own side
// open, to look at its settings and at what input is left in it after the
// run.
struct TerminalRun {
    int screen = -1;   // what the test types into and reads the screen from
    int terminal = -1; // the program's standard input and output
    pid_t child = -1;  // the stand-in shell, which ends as the program ends
    pid_t program = -1;
    termios settings_before{};
    int end_status = 0;

    // How the parent leaves things for the program.
    struct Start {
        std::string typed_before; // typed before the program starts
        std::vector<int> ignored_signals;
        bool non_blocking = false; // standard input left O_NONBLOCK
        bool background = false;   // started as a background job
        bool output_held = false;  // the terminal's output stopped, as by Ctrl-S
        bool tostop = false;       // a background job's output stops it (stty tostop)
        bool own_session = false;  // started with setsid: not its controlling terminal
        tcflag_t input_flags = 0;  // set on the terminal besides its usual ones (stty istrip)
        // Started while a shell's line editor has the terminal set its own
        // way (no echo, no canonical input), as for `convert_weapons &`.
        bool line_editor_settings = false;
    };

    explicit TerminalRun(const ScratchFolder& folder) : TerminalRun(folder, Start{}) {}

    TerminalRun(const ScratchFolder& folder, const Start& start)
    {
        if (openpty(&screen, &terminal, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        // As a terminal's usual settings have it (stty sane): a BREAK
        // would be a Ctrl-C, which raw mode must turn off.
        tcgetattr(terminal, &settings_before);
        settings_before.c_iflag |= BRKINT | start.input_flags;
        if (start.tostop) {
            settings_before.c_lflag |= TOSTOP;
        }
        tcsetattr(terminal, TCSANOW, &settings_before);
        if (!start.typed_before.empty()) {
            type(start.typed_before);
            // The terminal hands typed bytes on asynchronously; their echo
            // shows that they have arrived before the program starts.
            EXPECT_TRUE(wait_for_screen(start.typed_before));
        }
        if (start.output_held) {
            tcflow(terminal, TCOOFF);
        }
        if (start.line_editor_settings) {
            termios editing = settings_before;
            editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            tcsetattr(terminal, TCSANOW, &editing);
        }
        std::string path = tool_path("convert_weapons");
        int pid_pipe[2];
        if (pipe(pid_pipe) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        child = fork();
        if (child == 0) {
            close(screen);
            close(pid_pipe[0]);
            run_as_job(
                terminal, pid_pipe[1],
                [&] {
                    dup2(terminal, STDIN_FILENO);
                    dup2(terminal, STDOUT_FILENO);
                    dup2(terminal, STDERR_FILENO);
                    for (int signal_number : start.ignored_signals) {
                        signal(signal_number, SIG_IGN);
                    }
                    if (start.non_blocking) {
                        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
                    }
                    if (chdir(folder.path.c_str()) == 0) {
                        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
                    }
                },
                start.background, start.own_session);
        }
        close(pid_pipe[1]);
        if (read(pid_pipe[0], &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
            ADD_FAILURE() << "the program did not start";
        }
        close(pid_pipe[0]);
    }

    ~TerminalRun()
    {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(program, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(screen);
        close(terminal);
    }

    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Waits until the program has put the terminal in raw mode for its read.
    bool wait_until_raw() const
    {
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

    // Waits until the program has stopped; true when it has.
    bool wait_until_stopped() const
    {
        std::string stat_path = "/proc/" + std::to_string(program) + "/stat";
        for (int tries = 0; tries < 1000; ++tries) {
            std::string stat = read_file(stat_path);
            std::size_t state = stat.rfind(')');
            if (state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'T') {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Reads the screen until `expected` has appeared on it, for at most a
    // few seconds; true when it has.
    bool wait_for_screen(const std::string& expected) const
    {
        std::string text;
        pollfd ready{screen, POLLIN, 0};
        char bytes[256];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&ready, 1, 100) > 0) {
                ssize_t count = read(screen, bytes, sizeof bytes);
                if (count <= 0) {
                    break;
                }
                text.append(bytes, static_cast<std::size_t>(count));
            }
        }
        return text.find(expected) != std::string::npos;
    }

    void type(const std::string& keys) const
    {
        EXPECT_EQ(write(screen, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // True once the program has ended; finish() then returns at once.
    bool ended()
    {
        if (child > 0 && waitpid(child, &end_status, WNOHANG) == child) {
            child = -1;
        }
        return child < 0;
    }

    // Waits for the program to end; returns its wait status.
    int finish()
    {
        for (int tries = 0; tries < 1000; ++tries) {
            if (ended()) {
                return end_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the program did not end";
        kill(program, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
        return -1;
    }

    bool raw_now() const
    {
        termios now{};
        tcgetattr(terminal, &now);
        return (now.c_lflag & ICANON) == 0;
    }

    // Bytes typed that the program has not read yet.
    int queued_input() const
    {
        int count = 0;
        return ioctl(terminal, FIONREAD, &count) == 0 ? count : -1;
    }

    // The system call the program waits in, as /proc shows it: its number,
    // -1 while it runs, or -2 when that cannot be seen.
    long waiting_in() const
    {
        std::string call = read_file("/proc/" + std::to_string(program) + "/syscall");
        if (call.empty()) {
            return -2;
        }
        return call.rfind("running", 0) == 0 ? -1 : std::strtol(call.c_str(), nullptr, 10);
    }

    std::string screen_text() const
    {
        std::string text;
        pollfd ready{screen, POLLIN, 0};
        char bytes[256];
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
        termios peek = settings_before;
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 1;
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

// Types C once the program waits for the key: it converts, ends with
// status 0 and gives the terminal back as it found it.
void expect_c_converts(TerminalRun& run, const ScratchFolder& folder)
{
    ASSERT_TRUE(run.wait_until_raw());
    run.type("c");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_EQ(folder.read("weapon.dat").size(), 73U);
    EXPECT_TRUE(run.settings_restored());
}

TEST(PseudoTerminalKey, CWithoutEnterConvertsAndIsNotEchoed)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder);
    ASSERT_TRUE(run.wait_until_raw());
    termios raw{};
    tcgetattr(run.terminal, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0U);
    EXPECT_EQ(raw.c_iflag & (BRKINT | IXON | ICRNL), 0U);
    run.type("c");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_EQ(run.screen_text(), SCREEN_PROMPT);
    EXPECT_EQ(folder.read("weapon.dat").size(), 73U);
    EXPECT_TRUE(run.settings_restored());
}

TEST(PseudoTerminalKey, SignalAndControlKeysAreOrdinaryKeys)
{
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

TEST(PseudoTerminalKey, BytesOfAMultiByteKeyDoNotLeak)
{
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

// The terminal is raw before the prompt is written: a key typed while the
// prompt is on its way to the screen is taken, not echoed and then thrown
// away. The terminal's output is held (as Ctrl-S holds it), so that the
// program waits in its write of the prompt while the key is typed.
TEST(PseudoTerminalKey, KeyTypedAsThePromptAppearsIsTaken)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun::Start start;
    start.output_held = true;
    TerminalRun run(folder, start);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long call = 0;
    while ((call = run.waiting_in()) != SYS_write && call != -2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (call == -2) {
        tcflow(run.terminal, TCOON);
        GTEST_SKIP() << "/proc does not show the program's system calls";
    }
    ASSERT_EQ(call, SYS_write) << "the program does not write its prompt";
    EXPECT_TRUE(run.raw_now()) << "the prompt is written before the terminal is raw";
    run.type("c");
    tcflow(run.terminal, TCOON);
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_EQ(run.screen_text(), SCREEN_PROMPT);
    EXPECT_EQ(folder.read("weapon.dat").size(), 73U) << "the key was lost";
    EXPECT_TRUE(run.settings_restored());
}

// The rest of an arrow key that comes a little after its ESC, once the
// program has read the ESC and waits for more, is still taken by the run.
TEST(PseudoTerminalKey, LateRestOfAnEscapeSequenceIsDrained)
{
    // Half the program's wait for the following bytes: a try that types
    // later than this says nothing and is made again.
    constexpr auto IN_TIME = std::chrono::milliseconds(25);
    const std::vector<long> waits{
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_ppoll
        SYS_ppoll,
#endif
    };
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 10) << "never typed in time";
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw());
        if (run.waiting_in() == -2) {
            GTEST_SKIP() << "/proc does not show the program's system calls";
        }
        run.type("\x1b");
        // Read, and waiting for what follows; or, if the program does not
        // wait, its end.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool waiting = false;
        while (!waiting && run.raw_now() && std::chrono::steady_clock::now() < deadline) {
            long call = run.waiting_in();
            waiting = run.queued_input() == 0 && std::find(waits.begin(), waits.end(), call) != waits.end();
        }
        auto seen = std::chrono::steady_clock::now();
        run.type("[A");
        if (waiting && std::chrono::steady_clock::now() - seen > IN_TIME) {
            continue;
        }
        EXPECT_TRUE(exited_with(run.finish(), 0));
        EXPECT_TRUE(run.settings_restored());
        EXPECT_EQ(run.leftover_input(), "") << (waiting ? "" : "the program did not wait for the rest");
        EXPECT_EQ(run.screen_text(), SCREEN_PROMPT);
        EXPECT_FALSE(folder.exists("weapon.dat"));
        return;
    }
}

TEST(PseudoTerminalKey, InputTypedBeforeThePromptIsDiscarded)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder, TerminalRun::Start{"c", {}, false});
    ASSERT_TRUE(run.wait_until_raw());
    run.type("x");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_FALSE(folder.exists("weapon.dat"));
}

TEST(PseudoTerminalKey, TerminationWhileWaitingRestoresTheTerminal)
{
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw());
        kill(run.program, signal_number);
        int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
        EXPECT_TRUE(run.settings_restored()) << strsignal(signal_number);
        EXPECT_FALSE(folder.exists("weapon.dat"));
    }
}

// The same signal again and again, back to back, as timeout sends it (to
// the program, then to its process group) and more: each one after the
// first must wait for the first one's handler, not end the run before the
// handler has restored the terminal or removed the new file. A burst
// rather than a pair, so that one of them lands in the moment in which
// the kernel has taken the first signal but not yet entered its handler.
// The bytes that `program` has written so far, by the kernel's count.
unsigned long bytes_written(pid_t program)
{
    std::string io = read_file("/proc/" + std::to_string(program) + "/io");
    std::size_t at = io.find("wchar: ");
    return at == std::string::npos ? 0 : std::strtoul(io.c_str() + at + 7, nullptr, 10);
}

TEST(PseudoTerminalKey, TheSameSignalAgainAndAgainStillRestoresAndRemoves)
{
    constexpr int TRIES = 10;
    constexpr int BURST = 100;
    const std::string OLD_OUTPUT = "left from an earlier run";
    const std::vector<std::string> LISTING{"w.txt", "weapon.dat"};
    std::string large_table;
    for (int line = 0; large_table.size() < std::size_t{16} << 20; ++line) {
        large_table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    ScratchFolder converting;
    converting.write("w.txt", large_table);
    auto send_burst = [](pid_t program, int signal_number) {
        for (int sent = 0; sent < BURST; ++sent) {
            kill(sent % 2 == 0 ? program : -program, signal_number);
        }
    };
    const std::size_t converted_size =
        static_cast<std::size_t>(std::count(large_table.begin(), large_table.end(), '\n')) * 73;
    // Past the prompt and the first few output blocks.
    constexpr unsigned long CONVERSION_UNDER_WAY = 1UL << 20;
    int caught_converting = 0;
    int caught_after_the_swap = 0;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        for (int attempt = 0; attempt < TRIES; ++attempt) {
            std::string label = std::string(strsignal(signal_number)) + ", try " + std::to_string(attempt);
            {
                ScratchFolder folder;
                folder.write("w.txt", TABLE);
                TerminalRun run(folder);
                ASSERT_TRUE(run.wait_until_raw());
                send_burst(run.program, signal_number);
                int status = run.finish();
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << label << ", waiting";
                EXPECT_TRUE(run.settings_restored()) << label << ", waiting";
            }
            converting.write("weapon.dat", OLD_OUTPUT);
            TerminalRun run(converting);
            ASSERT_TRUE(run.wait_until_raw());
            run.type("c");
            // Records are being written: the conversion is under way. The
            // new file may have no name to show it by.
            while (!run.ended() && bytes_written(run.program) < CONVERSION_UNDER_WAY) {
            }
            send_burst(run.program, signal_number);
            int status = run.finish();
            std::vector<std::string> listing = folder_listing(converting.path);
            for (const std::string& name : listing) {
                if (name != "w.txt" && name != "weapon.dat") {
                    std::filesystem::remove(converting.path / name);
                }
            }
            if (WIFEXITED(status)) {
                continue; // done before the signals came
            }
            ++caught_converting;
            EXPECT_EQ(WTERMSIG(status), signal_number) << label << ", converting";
            EXPECT_EQ(listing, LISTING) << label << ": the new file is left";
            // A signal that comes once the new table has taken its place
            // finds it whole.
            std::string output = converting.read("weapon.dat");
            if (output.size() == converted_size) {
                ++caught_after_the_swap;
            } else {
                EXPECT_EQ(output, OLD_OUTPUT) << label;
            }
            EXPECT_TRUE(run.settings_restored()) << label << ", converting";
        }
    }
    EXPECT_GT(caught_converting, caught_after_the_swap) << "no run was caught converting";
}

} // namespace

TEST(PseudoTerminalKey, SignalThatTheParentIgnoredStaysIgnored)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder, TerminalRun::Start{"", {SIGTERM, SIGHUP}, false});
    // From the moment the program runs until it waits for the key, also
    // while it sets up its handlers: none may be in place for a moment.
    std::string comm_path = "/proc/" + std::to_string(run.program) + "/comm";
    while (read_file(comm_path).rfind("convert_weapons", 0) != 0 && !run.ended()) {
    }
    do {
        kill(run.program, SIGTERM);
        kill(run.program, SIGHUP);
    } while (!run.raw_now() && !run.ended());
    expect_c_converts(run, folder);
}

// Each stop signal, twice in a row, continued between: by SIGCONT alone,
// then by the shell's "fg". The second stop finds the handler in place
// again.
TEST(PseudoTerminalKey, StoppedAndContinuedItIsRawAgain)
{
    for (int stop_signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw()) << strsignal(stop_signal);
        for (int stop = 1; stop <= 2; ++stop) {
            std::string label = std::string(strsignal(stop_signal)) + ", stop " + std::to_string(stop);
            // Again and again: none may stop it before the terminal is restored.
            for (int sent = 0; sent < 100; ++sent) {
                kill(run.program, stop_signal);
            }
            ASSERT_TRUE(run.wait_until_stopped()) << label;
            EXPECT_TRUE(run.settings_restored()) << label;
            // As a shell does when its job stops: its own settings back.
            tcsetattr(run.terminal, TCSANOW, &run.settings_before);
            if (stop == 1) {
                kill(run.program, SIGCONT);
            } else {
                kill(run.child, SIGUSR1); // the shell's "fg"
            }
            ASSERT_TRUE(run.wait_until_raw()) << label << ": not raw again";
        }
        expect_c_converts(run, folder);
    }
}

TEST(PseudoTerminalKey, NonBlockingInputStillWaitsForTheKey)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun run(folder, TerminalRun::Start{"", {}, true});
    expect_c_converts(run, folder);
}

// Started in the background, it stops before its prompt, the terminal
// untouched, and shows the prompt only once it is in the foreground with
// the terminal set for the key. Stopped as the kernel stops a job that
// sets its terminal, or, with SIGTTOU ignored (a change of the settings
// would then not stop it), as one that reads it. Started while the
// shell's line editor had the terminal, it gives back the settings that
// the shell handed it with "fg".
TEST(PseudoTerminalKey, BackgroundJobLeavesTheTerminalAloneUntilBroughtToTheForeground)
{
    for (bool ttou_ignored : {true, false}) {
        std::string label = ttou_ignored ? "SIGTTOU ignored" : "no signal ignored";
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun::Start start;
        start.background = true;
        start.line_editor_settings = true;
        if (ttou_ignored) {
            start.ignored_signals = {SIGTTOU};
        }
        TerminalRun run(folder, start);
        ASSERT_TRUE(run.wait_until_stopped()) << label;
        termios editing = run.settings_before;
        editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        termios now{};
        tcgetattr(run.terminal, &now);
        EXPECT_TRUE(same_settings(now, editing)) << label << ": the terminal was changed in the background";
        EXPECT_EQ(run.screen_text(), "") << label << ": the prompt shows in the background";
        // As a shell does before "fg": its settings for a command.
        tcsetattr(run.terminal, TCSANOW, &run.settings_before);
        kill(run.child, SIGUSR1); // the shell's "fg"
        ASSERT_TRUE(run.wait_for_screen(SCREEN_PROMPT)) << label;
        EXPECT_TRUE(run.raw_now()) << label << ": the prompt shows before the terminal is set";
        expect_c_converts(run, folder);
    }
}

// On a terminal set to tostop, where a background job's write of its
// prompt would stop it too.
TEST(PseudoTerminalKey, BackgroundJobOnATostopTerminalGoesOnInTheForeground)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun::Start start;
    start.background = true;
    start.tostop = true;
    TerminalRun run(folder, start);
    ASSERT_TRUE(run.wait_until_stopped());
    kill(run.child, SIGUSR1); // the shell's "fg"
    ASSERT_TRUE(run.wait_for_screen(SCREEN_PROMPT));
    expect_c_converts(run, folder);
}

// A run in a session of its own (setsid), whose terminal is not its
// controlling terminal, is in no background: it goes raw like any other.
TEST(PseudoTerminalKey, TerminalThatIsNotTheControllingTerminalGoesRaw)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    TerminalRun::Start start;
    start.own_session = true;
    TerminalRun run(folder, start);
    expect_c_converts(run, folder);
    EXPECT_EQ(run.screen_text(), SCREEN_PROMPT) << "the key was echoed";
}

// Input flags set on the terminal that would change the key are off for
// it: with istrip, the first byte of é (0xC3) would arrive as C; with
// parmrk, a byte 0xFF would arrive doubled, the second left for the shell.
TEST(PseudoTerminalKey, InputFlagsThatWouldChangeTheKeyAreOff)
{
    struct FlagCase {
        const char* label;
        tcflag_t flag;
        std::string key;
    };
    for (const FlagCase& flag : {FlagCase{"istrip", ISTRIP, "\xc3\xa9"}, FlagCase{"parmrk", PARMRK, "\xff"}}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun::Start start;
        start.input_flags = flag.flag;
        TerminalRun run(folder, start);
        ASSERT_TRUE(run.wait_until_raw()) << flag.label;
        run.type(flag.key);
        EXPECT_TRUE(exited_with(run.finish(), 0)) << flag.label;
        EXPECT_FALSE(folder.exists("weapon.dat")) << flag.label << ": taken for C";
        EXPECT_TRUE(run.settings_restored()) << flag.label;
        EXPECT_EQ(run.leftover_input(), "") << flag.label;
    }
}

// What is typed after the key, in the same burst, stays for the shell,
// while every byte of the key itself is taken.
TEST(PseudoTerminalKey, TypingAfterTheKeyStaysForTheShell)
{
    const std::string TYPED_AFTER = "ls\r";
    struct KeyCase {
        const char* label;
        std::string key;
        bool converts;
    };
    const std::vector<KeyCase> cases{
        {"c", "c", true},
        {"another key", "x", false},
        {"arrow key", "\x1b[A", false},
        {"arrow key with Ctrl", "\x1b[1;5A", false},
        {"function key", "\x1b[15~", false},
        {"function key, application mode", "\x1bOP", false},
        {"function key, Linux console", "\x1b[[A", false},
        {"Alt and a letter", "\x1bx", false},
        {"two-byte character", "\xc3\xa9", false},
        {"three-byte character", "\xe2\x82\xac", false},
        {"four-byte character", "\xf0\x9f\x97\xa1", false},
    };
    for (const KeyCase& key : cases) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw()) << key.label;
        run.type(key.key + TYPED_AFTER);
        EXPECT_TRUE(exited_with(run.finish(), 0)) << key.label;
        EXPECT_EQ(folder.exists("weapon.dat"), key.converts) << key.label;
        EXPECT_TRUE(run.settings_restored()) << key.label;
        EXPECT_EQ(run.leftover_input(), TYPED_AFTER) << key.label;
    }
}

// A stop signal that comes while the handler of an ending signal runs,
// just after it has put the terminal back, must not see the terminal set
// raw again before the process ends: not in the middle of the handler,
// and not once it returns, when the stop waits beside the raised ending
// signal, also one numbered above SIGTSTP (SIGVTALRM). The test traces the
// program to hold it at the return of the handler's restoring call
// (ioctl TCSETSW, from tcsetattr with TCSADRAIN), sends SIGTSTP there,
// and lets it go; the shell's "fg" continues it whenever it stops.
TEST(PseudoTerminalKey, StopWhileAnEndingSignalIsHandledLeavesTheTerminalRestored)
{
    for (int ending_signal : {SIGTERM, SIGVTALRM}) {
        std::string label = strsignal(ending_signal);
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        TerminalRun run(folder);
        ASSERT_TRUE(run.wait_until_raw()) << label;
        if (ptrace(PTRACE_SEIZE, run.program, nullptr, PTRACE_O_TRACESYSGOOD) != 0) {
            GTEST_SKIP() << "the program cannot be traced: " << std::strerror(errno);
        }
        kill(run.program, ending_signal);
        bool in_restore = false;
        bool held = false;
        int status = 0;
        while (!held && waitpid(run.program, &status, __WALL) == run.program && WIFSTOPPED(status)) {
            int to_deliver = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, run.program, sizeof info, &info) <= 0) {
                    ptrace(PTRACE_DETACH, run.program, nullptr, 0);
                    GTEST_SKIP() << "the kernel does not tell a traced program's system calls";
                }
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    in_restore = info.entry.nr == SYS_ioctl && info.entry.args[1] == TCSETSW;
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_restore) {
                    held = true;
                    break;
                }
            } else {
                to_deliver = WSTOPSIG(status);
            }
            ptrace(PTRACE_SYSCALL, run.program, nullptr, to_deliver);
        }
        ASSERT_TRUE(held) << label << ": the handler's restore was not seen";
        kill(run.program, SIGTSTP);
        ptrace(PTRACE_DETACH, run.program, nullptr, 0);
        for (int tries = 0; tries < 1000 && !run.ended(); ++tries) {
            std::string stat = read_file("/proc/" + std::to_string(run.program) + "/stat");
            std::size_t state = stat.rfind(')');
            if (state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'T') {
                kill(run.child, SIGUSR1); // the shell's "fg"
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending_signal) << label << ", status " << status;
        EXPECT_TRUE(run.settings_restored()) << label << ": left raw";
    }
}
