/*
 * Runs convert_weapons as a child process whose w.txt is a FIFO, so that a test decides when the
 * table's bytes arrive and when the table ends. The constructor forks the child and opens the
 * write end as `table`; feed() writes to it, wait_for_output() polls the child's open descriptors,
 * and finish() closes the pipe and collects the wait status. finish() comes last: it sets `child`
 * and `table` to -1, which leaves the destructor nothing to close or kill.
 */
#include "piped_run.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Longer than any wait here should take on a loaded machine with two
// CPUs; under an emulator, Wine's first start in a prefix takes seconds.
constexpr auto DEADLINE = std::chrono::seconds(20);
constexpr auto EMULATED_DEADLINE = std::chrono::seconds(60);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(2);

std::string runner()
{
    const char* name = std::getenv("WEAPONS_RUNNER");
    return name != nullptr ? name : "";
}

std::chrono::steady_clock::time_point deadline_from_now()
{
    return std::chrono::steady_clock::now() + (runner().empty() ? DEADLINE : EMULATED_DEADLINE);
}

bool write_key(const std::string& path)
{
    std::FILE* key = std::fopen(path.c_str(), "w");
    return key != nullptr && std::fputs("c", key) >= 0 && std::fclose(key) == 0;
}

} // namespace

PipedRun::PipedRun(fs::path where, const std::vector<int>& ignored_signals, const std::vector<std::string>& environment)
    : folder(std::move(where))
{
    // Writing after the child has gone then fails with EPIPE, which feed() returns as false,
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    std::string key_path = (folder / "key").string();
    std::string program = tool_path("convert_weapons");
    std::string emulator = runner();
    if (!write_key(key_path) || mkfifo((folder / "w.txt").c_str(), 0644) != 0) {
        ADD_FAILURE() << "cannot set up " << folder;
        return;
    }
    child = fork();
    if (child == 0) {
        int key = open(key_path.c_str(), O_RDONLY);
        int quiet = open("/dev/null", O_WRONLY);
        if (key < 0 || quiet < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        dup2(key, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        // An ignored signal stays ignored across exec, so setting it here reaches the tool.
        for (int signal_number : ignored_signals) {
            signal(signal_number, SIG_IGN);
        }
        for (const std::string& setting : environment) {
            // Splits at the first '=' only: "A=b=c" sets A to "b=c". A setting must contain one,
            // or the second substr throws.
            std::string name = setting.substr(0, setting.find('='));
            setenv(name.c_str(), setting.substr(name.size() + 1).c_str(), 1);
        }
        if (emulator.empty()) {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        } else {
            execlp(emulator.c_str(), emulator.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    if (!emulator.empty()) {
        // Wine opens the FIFO without waiting for a writer, and a read
        // before the writer is there is the end of the table; a blocking
        // open is there the moment Wine's is. The test's own time limit
        // bounds it.
        table = open((folder / "w.txt").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(table, 0) << "cannot open w.txt for convert_weapons";
        return;
    }
    // Without a reader the open fails at once, where a blocking one
    // would wait for ever.
    auto deadline = deadline_from_now();
    // ENXIO means no reader yet and is retried; any other error, or the child's end, stops the
    // loop. O_NONBLOCK stays on the descriptor, so feed() has to cope with a full pipe.
    while (child > 0 && std::chrono::steady_clock::now() < deadline && !ended()) {
        table = open((folder / "w.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (table >= 0 || errno != ENXIO) {
            break;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    EXPECT_GE(table, 0) << "convert_weapons never opened w.txt";
}

PipedRun::~PipedRun()
{
    if (table >= 0) {
        close(table);
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

// WNOWAIT leaves the exit status uncollected for finish(). While the child runs, waitid returns 0
// and si_pid stays 0.
bool PipedRun::ended() const
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool PipedRun::holds_output(bool new_file) const
{
    std::string descriptors = "/proc/" + std::to_string(child) + "/fd";
    DIR* listing = opendir(descriptors.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(listing)) {
        std::string descriptor = descriptors + "/" + entry->d_name;
        struct stat target {};
        // stat follows the /proc link to the open file itself, so it works even when no name is
        // left. "." and ".." convert to 0 and drop out with the standard streams.
        if (std::atoi(entry->d_name) <= STDERR_FILENO || stat(descriptor.c_str(), &target) != 0 ||
            !S_ISREG(target.st_mode)) {
            continue;
        }
        // A descriptor closed since the listing gives an empty name here instead of an exception.
        std::error_code unreadable;
        std::string name = fs::read_symlink(descriptor, unreadable).filename().string();
        found = found || !new_file || target.st_nlink == 0 || name.rfind(".weapon.dat-", 0) == 0;
    }
    closedir(listing);
    return found;
}

bool PipedRun::wait_for_output(bool new_file) const
{
    auto deadline = deadline_from_now();
    while (!holds_output(new_file)) {
        if (table < 0 || ended() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return true;
}

// True means the pipe took all the bytes, not that the child has read them. A write may be
// partial: if 65536 of 100000 bytes fit, the next round offers the other 34464. EAGAIN adds
// nothing and tries again until the deadline.
bool PipedRun::feed(const std::string& bytes) const
{
    auto deadline = deadline_from_now();
    for (std::size_t sent = 0; sent < bytes.size();) {
        pollfd room{table, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > deadline || poll(&room, 1, 100) < 0) {
            return false;
        }
        ssize_t wrote = write(table, bytes.data() + sent, bytes.size() - sent);
        if (wrote < 0 && errno != EAGAIN) {
            return false;
        }
        sent += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    return true;
}

int PipedRun::finish()
{
    // Closing the write end is what gives the reader its end of file, so it must precede the wait.
    close(table);
    table = -1;
    auto deadline = deadline_from_now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "convert_weapons did not end";
            break;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    // The process is already collected and its number may be reused, so the destructor must not
    // signal it.
    child = -1;
    return status;
}
