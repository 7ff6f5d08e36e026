// How convert_weapons puts the new weapon.dat in place: whole or not at all,
// and in place where a new file cannot serve.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string PROMPT_LINE = "Press C to convert W.txt to weapon.dat\n";
const std::string OLD_OUTPUT = "left from an earlier run";
const std::string TABLE = "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2\n";
constexpr std::size_t TABLE_RECORDS = 2;

// Enough lines for several output blocks.
std::string large_table()
{
    std::string table;
    for (int line = 0; table.size() < std::size_t{600} * 1024; ++line) {
        table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    return table;
}

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

bool emulated()
{
    return std::getenv("WEAPONS_RUNNER") != nullptr;
}

bool running_as_root()
{
    return geteuid() == 0;
}

// Files and folders that the unprivileged user may use.
void open_to_all(const fs::path& path, mode_t mode)
{
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

struct PlaceCase {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
    bool replaced;     // a new file took weapon.dat's place; else written in place
    bool unprivileged; // run as a user who may not do everything
    std::vector<std::string> listing;
};

TEST(Replacing, NewFileTakesThePlaceUnlessItCannotServe)
{
    if (emulated()) {
        GTEST_SKIP() << "uses POSIX links, owners and modes";
    }
    const std::vector<std::string> plain{"w.txt", "weapon.dat"};
    const std::vector<PlaceCase> cases{
        {"ordinary file", [](const ScratchFolder& f) { f.write("weapon.dat", OLD_OUTPUT); }, true, false, plain},
        {"absent", [](const ScratchFolder&) {}, true, false, plain},
        {"symbolic link",
         [](const ScratchFolder& f) {
             fs::create_directory(f.path / "game");
             f.write("game/real.dat", OLD_OUTPUT);
             fs::create_symlink("game/real.dat", f.path / "weapon.dat");
         },
         true,
         false,
         {"game", "w.txt", "weapon.dat"}},
        {"hard link",
         [](const ScratchFolder& f) {
             f.write("weapon.dat", OLD_OUTPUT);
             fs::create_hard_link(f.path / "weapon.dat", f.path / "other.dat");
         },
         false,
         false,
         {"other.dat", "w.txt", "weapon.dat"}},
        {"owner cannot be given",
         [](const ScratchFolder& f) {
             f.write("weapon.dat", OLD_OUTPUT);
             open_to_all(f.path / "weapon.dat", 0666);
             open_to_all(f.path, 0777);
         },
         false, true, plain},
        {"folder takes no new file",
         [](const ScratchFolder& f) {
             f.write("weapon.dat", OLD_OUTPUT);
             open_to_all(f.path / "weapon.dat", 0666);
             open_to_all(f.path, 0755);
         },
         false, true, plain},
    };
    for (const PlaceCase& place : cases) {
        if (place.unprivileged && !running_as_root()) {
            std::cout << "skipped, needs root to run as another user: " << place.label << "\n";
            continue;
        }
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        open_to_all(folder.path / "w.txt", 0644);
        place.set_up(folder);
        fs::path file = fs::canonical(folder.path).string() + "/weapon.dat";
        bool existed = folder.exists("weapon.dat");
        struct stat before {};
        if (existed) {
            before = status_of(file);
        }
        if (existed && !place.unprivileged) {
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        RunOptions options;
        options.unprivileged = place.unprivileged;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        EXPECT_TRUE(run.exited && run.exit_status == 0) << place.label << ": " << run.out;
        EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73) << place.label;
        EXPECT_EQ(folder_listing(folder.path), place.listing) << place.label;
        struct stat after = status_of(file);
        if (existed) {
            EXPECT_EQ(after.st_ino != before.st_ino, place.replaced) << place.label;
            EXPECT_EQ(after.st_uid, before.st_uid) << place.label;
            EXPECT_EQ(after.st_mode & 07777, place.unprivileged ? 0666U : 0640U) << place.label;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(after.st_mode & 07777, 0666U & ~mask) << place.label;
        }
        if (fs::is_symlink(folder.path / "weapon.dat")) {
            EXPECT_EQ(folder.read("game/real.dat"), folder.read("weapon.dat")) << place.label;
            EXPECT_EQ(folder_listing(folder.path / "game"), std::vector<std::string>{"real.dat"}) << place.label;
        }
        if (folder.exists("other.dat")) {
            EXPECT_EQ(folder.read("other.dat"), folder.read("weapon.dat")) << place.label;
        }
    }
}

TEST(Replacing, WeaponDatThatMayNotBeWrittenIsRefusedUntouched)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to run as another user";
    }
    struct RefusalCase {
        const char* label;
        bool existing;
        mode_t folder_mode;
    };
    // In a folder open to all, a rename would replace the file unasked.
    for (const RefusalCase& refusal : {RefusalCase{"read-only weapon.dat", true, 0777},
                                       RefusalCase{"no weapon.dat, folder takes no new file", false, 0755}}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        open_to_all(folder.path / "w.txt", 0644);
        if (refusal.existing) {
            folder.write("weapon.dat", OLD_OUTPUT);
            open_to_all(folder.path / "weapon.dat", 0644);
        }
        open_to_all(folder.path, refusal.folder_mode);
        RunOptions options;
        options.unprivileged = true;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        EXPECT_TRUE(run.exited && run.exit_status == 1) << refusal.label;
        EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat\n") << refusal.label;
        EXPECT_EQ(folder.exists("weapon.dat"), refusal.existing) << refusal.label;
        if (refusal.existing) {
            EXPECT_EQ(folder.read("weapon.dat"), OLD_OUTPUT) << refusal.label;
        }
        EXPECT_EQ(folder_listing(folder.path).size(), refusal.existing ? 2U : 1U) << refusal.label;
    }
}

TEST(Replacing, FileSizeLimitIsAWriteFailure)
{
    if (emulated()) {
        GTEST_SKIP() << "sets a POSIX resource limit";
    }
    constexpr long long LIMIT = 100LL * 1024;
    const std::string table = large_table();
    for (bool in_place : {false, true}) {
        ScratchFolder folder;
        folder.write("w.txt", table);
        folder.write("weapon.dat", OLD_OUTPUT);
        if (in_place) {
            fs::create_hard_link(folder.path / "weapon.dat", folder.path / "other.dat");
        }
        RunOptions options;
        options.file_size_limit = LIMIT;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        const char* label = in_place ? "in place" : "replacing";
        EXPECT_TRUE(run.exited && run.exit_status == 1) << label << ", signal " << run.signal;
        EXPECT_EQ(run.out, PROMPT_LINE + "error writing weapon.dat\n") << label;
        std::string left = folder.read("weapon.dat");
        if (in_place) {
            // Whole records only, as many as the limit let through.
            EXPECT_EQ(left.size(), static_cast<std::size_t>(LIMIT - LIMIT % 73)) << label;
        } else {
            EXPECT_TRUE(left == OLD_OUTPUT) << label << ": " << left.size() << " bytes";
            EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << label;
        }
    }
}

// convert_weapons reading its table from a pipe that the test feeds.
struct PipedRun {
    ScratchFolder folder;
    pid_t child = -1;
    int table = -1;

    explicit PipedRun(const std::vector<int>& ignored_signals)
    {
        folder.write("weapon.dat", OLD_OUTPUT);
        folder.write("key", "c");
        EXPECT_EQ(mkfifo((folder.path / "w.txt").c_str(), 0644), 0);
        std::string program = tool_path("convert_weapons");
        child = fork();
        if (child == 0) {
            int key = open((folder.path / "key").c_str(), O_RDONLY);
            int quiet = open("/dev/null", O_WRONLY);
            if (key < 0 || quiet < 0 || chdir(folder.path.c_str()) != 0) {
                _exit(127);
            }
            dup2(key, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
            for (int signal_number : ignored_signals) {
                signal(signal_number, SIG_IGN);
            }
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        table = open((folder.path / "w.txt").c_str(), O_WRONLY);
    }

    ~PipedRun()
    {
        if (table >= 0) {
            close(table);
        }
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    // Waits until the new file is there: the conversion has begun.
    bool wait_for_new_file() const
    {
        for (int tries = 0; tries < 2000; ++tries) {
            if (folder_listing(folder.path).size() > 3) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void feed(const std::string& bytes) const
    {
        EXPECT_EQ(write(table, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int finish()
    {
        close(table);
        table = -1;
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return status;
    }
};

TEST(Replacing, SignalDuringTheConversionRemovesTheNewFile)
{
    if (emulated()) {
        GTEST_SKIP() << "sends POSIX signals";
    }
    const std::string table = large_table();
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        PipedRun run({});
        ASSERT_TRUE(run.wait_for_new_file()) << strsignal(signal_number);
        run.feed(table.substr(0, table.size() / 2));
        kill(run.child, signal_number);
        int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
        EXPECT_TRUE(run.folder.read("weapon.dat") == OLD_OUTPUT) << strsignal(signal_number);
        EXPECT_EQ(folder_listing(run.folder.path), (std::vector<std::string>{"key", "w.txt", "weapon.dat"}))
            << strsignal(signal_number);
    }
}

TEST(Replacing, SignalThatTheParentIgnoredStaysIgnored)
{
    if (emulated()) {
        GTEST_SKIP() << "sends POSIX signals";
    }
    PipedRun run({SIGTERM});
    ASSERT_TRUE(run.wait_for_new_file());
    run.feed(TABLE);
    kill(run.child, SIGTERM);
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(run.folder.read("weapon.dat").size(), TABLE_RECORDS * 73);
}

} // namespace
