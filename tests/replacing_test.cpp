// How convert_weapons puts the new weapon.dat in place: whole or not at all,
// in the folder it opened, with the old file's attributes, and in place
// where a new file cannot serve.
#include "piped_run.h"
#include "tool_run.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Refusal and failure checks compare the run's whole output with this line plus one error line, so
// a stray word from the program fails them as well.
const std::string PROMPT_LINE = "Press C to convert W.txt to weapon.dat\n";
const std::string OLD_OUTPUT = "left from an earlier run";
// The second line gives just two numbers after its name, yet it counts as a record: short lines
// are part of what a normal run must convert.
const std::string TABLE = "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2\n";
// Must match the lines in TABLE. The size checks multiply it by 73 bytes a record, so a whole
// conversion is 2 * 73 = 146 bytes.
constexpr std::size_t TABLE_RECORDS = 2;

// Enough lines for several output blocks (4096 records each on Linux),
// even in the half of it that some tests feed before they stop the run.
std::string large_table()
{
    // A line is 32 characters plus the digits of its number: 33 for "Weapon_0", 37 for
    // "Weapon_56980". The loop passes 2 MiB after 56,981 lines, and half of the text holds about
    // 28,600 of them, nearly seven blocks of 4096.
    std::string table;
    for (int line = 0; table.size() < std::size_t{2} * 1024 * 1024; ++line) {
        table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    return table;
}

struct stat status_of(const fs::path& path)
{
    // stat follows symbolic links, so for a weapon.dat that is a link this describes the file it
    // leads to. If stat fails, the test is marked failed but goes on with a status of zeros.
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

bool emulated()
{
    // The variable's presence is what counts, even with an empty value.
    return std::getenv("WEAPONS_RUNNER") != nullptr;
}

bool running_as_root()
{
    return geteuid() == 0;
}

// Files and folders that the unprivileged user may use.
void open_to_all(const fs::path& path, mode_t mode)
{
    // chmod ignores the umask, so the mode is exact whatever environment the tests run in. A
    // failed ASSERT here returns from this helper and marks the test failed, but does not stop the
    // caller.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void give_to_unprivileged_user(const fs::path& path)
{
    // lchown changes a symbolic link itself and leaves its target alone. users_link depends on
    // that: with chown, root's file behind the link would change hands instead.
    ASSERT_EQ(lchown(path.c_str(), UNPRIVILEGED_USER, UNPRIVILEGED_USER), 0) << path;
}

// What a shell command prints, and whether it ended with status 0.
bool command_output(const std::string& command, std::string& out)
{
    out.clear();
    // The pipe carries standard output alone; callers that want the error messages too add 2>&1 to
    // the command.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[4096];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, got);
    }
    // pclose gives the shell's wait status, which is 0 just for a normal exit with status 0. An
    // exit with another status, a signal or a failure of pclose all yield false.
    return pclose(pipe) == 0;
}

std::string shell_word(const fs::path& path)
{
    // Single quotes keep spaces and dollar signs from the shell. The path must not hold a single
    // quote itself.
    return "'" + path.string() + "'";
}

// The access control list of `path` as getfacl writes it, its name left out.
std::string acl_of(const fs::path& path)
{
    std::string out;
    // The lists are compared as text, before and after a run, so no test has to spell out what
    // getfacl prints.
    EXPECT_TRUE(command_output("getfacl -cp " + shell_word(path), out)) << path;
    return out;
}

// True when `command` sets an access control list here; else the test is skipped.
bool acl_set(const std::string& command)
{
    // The text is dropped: a missing setfacl and a file system without lists both come back as
    // false, and their messages stay out of the test's output.
    std::string out;
    return command_output(command + " 2>&1", out);
}

// The program copied where the unprivileged user can run it, for as long
// as this lives: the build may lie in a folder only its owner can enter.
struct ReachableProgram {
    ScratchFolder copy;
    std::string previous;
    bool had_previous = false;
    bool reachable = false;

    ReachableProgram()
    {
        std::error_code failed;
        // tool_path is asked before the variable below is changed, so the copy comes from wherever
        // the program was found until now.
        fs::copy_file(tool_path("convert_weapons"), copy.path / "convert_weapons", failed);
        // The other user needs search permission on the folder as well as read and execute on the
        // file. If any step fails, `reachable` stays false and the environment is not touched.
        if (failed || chmod(copy.path.c_str(), 0755) != 0 ||
            chmod((copy.path / "convert_weapons").c_str(), 0755) != 0) {
            return;
        }
        if (const char* set = std::getenv("CONVERT_WEAPONS_BIN_DIR")) {
            // Copied into a string, because the setenv below may invalidate the pointer that
            // getenv returned.
            previous = set;
            had_previous = true;
        }
        setenv("CONVERT_WEAPONS_BIN_DIR", copy.path.c_str(), 1);
        // Built before the fork, so that the child has nothing left to do but make system calls.
        std::string program = (copy.path / "convert_weapons").string();
        pid_t child = fork();
        if (child == 0) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. setuid called by root changes the real id too, and that is the id
            // access() checks, so each folder on the way to the program is tested as the other
            // user would meet it.
            bool may_run =
                setgid(UNPRIVILEGED_USER) == 0 && setuid(UNPRIVILEGED_USER) == 0 && access(program.c_str(), X_OK) == 0;
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test process.
            _exit(may_run ? 0 : 1);
        }
        int status = 0;
        // A process that may not switch users gets status 1 from the child, so `reachable` is
        // false there too. Callers can therefore build this object without being root and just
        // look at the flag.
        reachable = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    ~ReachableProgram()
    {
        // An unset variable and an empty one differ, so a variable that did not exist before is
        // removed, not set to "".
        if (had_previous) {
            setenv("CONVERT_WEAPONS_BIN_DIR", previous.c_str(), 1);
        } else {
            unsetenv("CONVERT_WEAPONS_BIN_DIR");
        }
    }

    // A copy's destructor would restore the variable while the original still needs it.
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;
};

constexpr const char* NO_UNPRIVILEGED_RUN = "needs root, and a temporary folder that user 65534 can reach";

struct PlaceCase {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
    bool replaced; // a new file took weapon.dat's place; else written in place
    // Compared name by name, in order. A temporary file left behind shows up here as an extra
    // name.
    std::vector<std::string> listing;
};

// Runs each case's conversion and checks where the records went.
void check_places(const std::vector<PlaceCase>& cases, bool unprivileged)
{
    for (const PlaceCase& place : cases) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        // The unprivileged runs must be able to read w.txt even when the umask would have closed
        // it to others.
        open_to_all(folder.path / "w.txt", 0644);
        place.set_up(folder);
        // The folder alone is made canonical. The name weapon.dat is appended untouched, so a link
        // by that name stays a link in the path.
        fs::path file = fs::canonical(folder.path).string() + "/weapon.dat";
        bool existed = folder.exists("weapon.dat");
        struct stat before {};
        if (existed) {
            before = status_of(file);
        }
        // 0640 differs from what a plain create gives under the usual umask of 022 (0644), so
        // finding it afterwards shows that it was carried over. Through a link, chmod changes the
        // target. Unprivileged cases keep their own 0666, since 0640 could shut the user out.
        if (existed && !unprivileged) {
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        RunOptions options;
        options.unprivileged = unprivileged;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        EXPECT_TRUE(run.exited && run.exit_status == 0) << place.label << ": " << run.out;
        EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73) << place.label;
        EXPECT_EQ(folder_listing(folder.path), place.listing) << place.label;
        struct stat after = status_of(file);
        if (existed) {
            // The old inode is still in use while a new file is made beside it, so the two numbers
            // differ exactly when a new file took the place. Writing in place keeps the number.
            EXPECT_EQ(after.st_ino != before.st_ino, place.replaced) << place.label;
            EXPECT_EQ(after.st_uid, before.st_uid) << place.label;
            // The expected modes are the 0666 from the unprivileged cases' set-up and the 0640 set
            // above. A new file that merely went through the umask would miss both under 022.
            EXPECT_EQ(after.st_mode & 07777, unprivileged ? 0666U : 0640U) << place.label;
        } else {
            // umask can be read only by setting it, so it is put back at once. With a mask of 022
            // a fresh weapon.dat must have 0666 & ~022 = 0644.
            mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(after.st_mode & 07777, 0666U & ~mask) << place.label;
        }
        if (fs::is_symlink(folder.path / "weapon.dat")) {
            // The records must be in the file the link leads to, and that file's folder must hold
            // nothing else: a new file has to be made beside the target, not beside the link.
            EXPECT_EQ(folder.read("game/real.dat"), folder.read("weapon.dat")) << place.label;
            EXPECT_EQ(folder_listing(folder.path / "game"), std::vector<std::string>{"real.dat"}) << place.label;
        }
        if (folder.exists("other.dat")) {
            // Both names share one inode, so the second shows the new table only if the file was
            // written in place.
            EXPECT_EQ(folder.read("other.dat"), folder.read("weapon.dat")) << place.label;
        }
    }
}

TEST(Replacing, NewFileTakesThePlaceUnlessItCannotServe)
{
    if (emulated()) {
        GTEST_SKIP() << "uses POSIX links, owners and modes";
    }
    // The names must stand in the order folder_listing returns them, because the vectors are
    // compared element by element.
    const std::vector<std::string> plain{"w.txt", "weapon.dat"};
    check_places(
        {
            {"ordinary file", [](const ScratchFolder& f) { f.write("weapon.dat", OLD_OUTPUT); }, true, plain},
            {"absent", [](const ScratchFolder&) {}, true, plain},
            {"symbolic link",
             [](const ScratchFolder& f) {
                 // The target lies in a folder of its own, so a listing can tell whether a new
                 // file was left there or beside the link.
                 fs::create_directory(f.path / "game");
                 f.write("game/real.dat", OLD_OUTPUT);
                 fs::create_symlink("game/real.dat", f.path / "weapon.dat");
             },
             true,
             {"game", "w.txt", "weapon.dat"}},
            {"hard link",
             [](const ScratchFolder& f) {
                 f.write("weapon.dat", OLD_OUTPUT);
                 // Two names for one file: putting a new file in place would move weapon.dat away
                 // and leave other.dat with the old contents, so this case must keep the inode.
                 fs::create_hard_link(f.path / "weapon.dat", f.path / "other.dat");
             },
             false,
             {"other.dat", "w.txt", "weapon.dat"}},
        },
        false);
}

TEST(Replacing, InPlaceWhereThisUserMayNotReplaceIt)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    // Has to live until check_places is done, because its destructor points the tests back to the
    // usual program.
    ReachableProgram program;
    if (!program.reachable) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    const std::vector<std::string> plain{"w.txt", "weapon.dat"};
    check_places(
        {
            {"owner cannot be given",
             [](const ScratchFolder& f) {
                 // The file belongs to root, in a folder open to all. The user could make a new
                 // file there but could not give it to root, so keeping the owner means writing
                 // into the old one.
                 f.write("weapon.dat", OLD_OUTPUT);
                 open_to_all(f.path / "weapon.dat", 0666);
                 open_to_all(f.path, 0777);
             },
             false, plain},
            {"folder takes no new file",
             [](const ScratchFolder& f) {
                 // Here the folder is root's with mode 0755, so no new file can be made at all,
                 // while mode 0666 still lets the user write the old one.
                 f.write("weapon.dat", OLD_OUTPUT);
                 open_to_all(f.path / "weapon.dat", 0666);
                 open_to_all(f.path, 0755);
             },
             false, plain},
        },
        true);
}

TEST(Replacing, WeaponDatThatMayNotBeWrittenIsRefusedUntouched)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    ReachableProgram program;
    if (!program.reachable) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    struct RefusalCase {
        const char* label;
        bool existing;
        mode_t folder_mode;
    };
    // In a folder open to all, a new file could take the place of one
    // that this user may not write.
    for (const RefusalCase& refusal : {RefusalCase{"read-only weapon.dat", true, 0777},
                                       RefusalCase{"no weapon.dat, folder takes no new file", false, 0755}}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        open_to_all(folder.path / "w.txt", 0644);
        // Root owns the file, so mode 0644 lets the unprivileged user read it but not write it.
        if (refusal.existing) {
            folder.write("weapon.dat", OLD_OUTPUT);
            open_to_all(folder.path / "weapon.dat", 0644);
        }
        // Comes after the files are written. With 0777 the folder would permit a replacement and
        // the file's own mode must stop the run; with 0755 and no weapon.dat, the folder stops it.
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
        // Counts w.txt, plus weapon.dat if it was there: one name more would be a leftover new
        // file.
        EXPECT_EQ(folder_listing(folder.path).size(), refusal.existing ? 2U : 1U) << refusal.label;
    }
}

// Makes a folder append-only for as long as it lives: names may be added
// to it, none removed or replaced.
struct AppendOnly {
    // The descriptor stays open for the object's lifetime, so the destructor can undo the flag on
    // the same folder without looking up its path again.
    int folder;
    int flags = 0;
    bool set = false;

    explicit AppendOnly(const fs::path& path) : folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // The old flags are read first and kept unchanged, so that the destructor can write back
        // exactly what was there.
        if (folder >= 0 && ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
            int append = flags | FS_APPEND_FL;
            // `set` stays false when the file system or the process's rights do not allow the
            // flag. The destructor then leaves the flags alone, and the test skips.
            set = ioctl(folder, FS_IOC_SETFLAGS, &append) == 0;
        }
    }

    ~AppendOnly()
    {
        if (set) {
            ioctl(folder, FS_IOC_SETFLAGS, &flags);
        }
        if (folder >= 0) {
            close(folder);
        }
    }

    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
};

TEST(Replacing, AppendOnlyFolderIsWrittenInPlace)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to make a folder append-only";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    folder.write("weapon.dat", OLD_OUTPUT);
    // Taken before the folder becomes append-only; the inode number is what the test compares
    // later.
    struct stat before = status_of(folder.path / "weapon.dat");
    // Declared after `folder`, so it is destroyed first: names cannot be removed from an
    // append-only folder, and the flag has to be gone before the scratch folder can be emptied.
    AppendOnly append_only(folder.path);
    if (!append_only.set) {
        GTEST_SKIP() << "this file system has no append-only folders";
    }
    ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
    // The flag forbids a rename over weapon.dat but not a write into it, so the run must succeed
    // with the old inode.
    EXPECT_EQ(status_of(folder.path / "weapon.dat").st_ino, before.st_ino);
    EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73);
    // A temporary name made in this folder could not be removed again, so this also shows that
    // none was made.
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"}));
}

struct LinkCase {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
};

TEST(Replacing, LinksTheKernelWouldNotFollowAreRefusedUntouched)
{
    if (emulated()) {
        GTEST_SKIP() << "uses POSIX links";
    }
    const std::vector<LinkCase> cases{
        // Following it would create a file wherever it points.
        {"a link that leads nowhere",
         [](const ScratchFolder& f) { fs::create_symlink("gone/missing.dat", f.path / "weapon.dat"); }},
        // One more than the 40 the kernel follows.
        {"a chain of 41 links",
         [](const ScratchFolder& f) {
             // Built from the far end: link41 leads to real.dat, link40 to link41, and so on down
             // to link1, with weapon.dat leading into the chain. An open through weapon.dat then
             // meets more than 40 links, and the kernel gives up with ELOOP.
             f.write("real.dat", OLD_OUTPUT);
             fs::create_symlink("real.dat", f.path / "link41");
             for (int link = 40; link >= 1; --link) {
                 fs::create_symlink("link" + std::to_string(link + 1), f.path / ("link" + std::to_string(link)));
             }
             fs::create_symlink("link1", f.path / "weapon.dat");
         }},
    };
    for (const LinkCase& link : cases) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        link.set_up(folder);
        // Taken after the set-up, so it holds the case's own links and the later comparison finds
        // whatever the run adds or removes.
        std::vector<std::string> before = folder_listing(folder.path);
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
        EXPECT_TRUE(run.exited && run.exit_status == 1) << link.label;
        EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat\n") << link.label;
        EXPECT_EQ(folder_listing(folder.path), before) << link.label;
        for (const std::string& name : before) {
            if (name != "w.txt" && name != "real.dat") {
                // The listing compares names alone. This check makes sure that no link was swapped
                // for an ordinary file of the same name.
                EXPECT_TRUE(fs::is_symlink(folder.path / name)) << link.label << ": " << name;
            }
        }
        if (folder.exists("real.dat")) {
            EXPECT_EQ(folder.read("real.dat"), OLD_OUTPUT) << link.label;
        }
        // Creating the missing target would have meant making its folder first.
        EXPECT_FALSE(fs::exists(folder.path / "gone")) << link.label;
    }
}

// Runs convert_weapons in `folder` with the key "c" and `output` as its
// standard output; returns its wait status.
int run_onto(const fs::path& folder, int output)
{
    // Used where a test needs to choose the descriptor itself: /dev/stdout in the child leads to
    // whatever `output` is.
    std::string program = tool_path("convert_weapons");
    int key[2];
    // One byte fits in an empty pipe, so the write returns before there is a reader.
    if (pipe(key) != 0 || write(key[1], "c", 1) != 1) {
        return -1;
    }
    // With the writing end closed, the program reads "c" and then the end of its input.
    close(key[1]);
    pid_t child = fork();
    if (child == 0) {
        if (dup2(key[0], STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) {
            // 127 marks a run that never got started; the tests expect 0 or 1 from the program
            // itself.
            _exit(127);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(key[0]);
    int status = -1;
    // The child is waited for before anyone reads what it wrote, so with a pipe as `output` the
    // text has to fit in the pipe's buffer. The one test that passes a pipe gets 185 bytes.
    waitpid(child, &status, 0);
    return status;
}

TEST(Replacing, StandardOutputAsWeaponDat)
{
    if (emulated()) {
        GTEST_SKIP() << "uses /dev/stdout";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    fs::create_symlink("/dev/stdout", folder.path / "weapon.dat");

    // A pipe is written in place, whatever its descriptor's path reads.
    int piped[2];
    ASSERT_EQ(pipe(piped), 0);
    int status = run_onto(folder.path, piped[1]);
    // The test's own copy of the writing end has to go, or the read loop below would never see the
    // end of the pipe.
    close(piped[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(piped[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(piped[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    // The prompt and the table share one stream: 39 bytes of prompt and 2 * 73 = 146 bytes of
    // records make 185.
    EXPECT_EQ(received.size(), PROMPT_LINE.size() + TABLE_RECORDS * 73);
    EXPECT_EQ(received.substr(0, PROMPT_LINE.size()), PROMPT_LINE);

    // A file that has lost its name has no place to take.
    ScratchFolder elsewhere;
    // Opened for reading too, because once the name is gone this descriptor is the way back to the
    // contents.
    int deleted = open((elsewhere.path / "out.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(deleted, 0);
    // The open descriptor keeps the file alive without a name, so there is no folder entry that a
    // new file could take over.
    ASSERT_EQ(unlink((elsewhere.path / "out.bin").c_str()), 0);
    status = run_onto(folder.path, deleted);
    std::string told(200, '\0');
    // The child shared this descriptor's offset and moved it by writing, so the text is read from
    // position 0 explicitly. The 200 bytes leave room to spare: prompt and error make 64.
    ssize_t got = pread(deleted, told.data(), told.size(), 0);
    close(deleted);
    told.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    // The error goes to standard output, which is the nameless file itself. Finding the prompt
    // before it shows that the file was not emptied on the way to the refusal.
    EXPECT_EQ(told, PROMPT_LINE + "error opening weapon.dat\n");
    EXPECT_TRUE(folder_listing(elsewhere.path).empty());
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"}));
}

const std::string LINK_OF_ANOTHER_USER =
    ": a link owned by another user (make the link as root, or run in the folder it leads to)";
const std::string HARD_LINK_OF_ANOTHER_USER =
    ": a hard link to a file that the folder's owner does not own (copy the file instead)";

// What a root run meets in a folder that another user may write: `run`
// is the run's folder; `elsewhere` holds root.conf, a file of root's, and
// theirs/, a folder of the other user's with their user.dat and w.txt.
struct RootCase {
    const char* label;
    std::function<void(const ScratchFolder& run, const ScratchFolder& elsewhere)> set_up;
    mode_t folder_mode;
    bool users_folder;   // the run's folder belongs to the other user
    const char* name;    // the name refused, or null when the run converts
    // Goes between the name and the newline. It is empty for the link that leads nowhere, which
    // gets the plain "error opening weapon.dat".
    std::string refusal; // what follows "error opening NAME"
    // The "@" is cut off before reading: "@theirs/user.dat" is theirs/user.dat in `elsewhere`,
    // while "weapon.dat" lies in the run's folder.
    const char* written; // when converted: the file, in `elsewhere` when it starts with "@", that holds the table
};

void users_link(const fs::path& target, const fs::path& link)
{
    // A link made by root belongs to root, so it is handed over afterwards. The target keeps its
    // owner, and that difference is what these cases turn on.
    fs::create_symlink(target, link);
    give_to_unprivileged_user(link);
}

TEST(Replacing, RootFollowsOnlyLinksThatLeadToTheirOwnersFiles)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to run as root among another user's links";
    }
    const std::vector<RootCase> cases{
        {"another user's link to root's file, in a folder open to all",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             users_link(e.path / "root.conf", f.path / "weapon.dat");
         },
         0777, false, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link to root's file, in their folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             users_link(e.path / "root.conf", f.path / "weapon.dat");
         },
         0755, true, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link to root's file, in a sticky folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             users_link(e.path / "root.conf", f.path / "weapon.dat");
         },
         01777, false, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link through root's link to root's file",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // Here the last link belongs to root and the first to the other user. The refusal
             // must come from the first one; looking at the last hop alone would let it through.
             fs::create_symlink(e.path / "root.conf", f.path / "hop");
             users_link("hop", f.path / "weapon.dat");
         },
         0777, false, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link out of their folder by ..",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // The path enters the user's own folder and leaves it again by "..", so the names
             // along the way look like theirs while the file at the end is root's.
             users_link(e.path / "theirs/../root.conf", f.path / "weapon.dat");
         },
         0755, true, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link through their folder link to root's folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // Two links, both the user's: the first stands for a folder in the middle of the
             // second one's path, so weapon.dat itself does not name root's folder.
             users_link(e.path, f.path / "into");
             users_link("into/root.conf", f.path / "weapon.dat");
         },
         0755, true, "weapon.dat", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's link that leads nowhere",
         [](const ScratchFolder& f, const ScratchFolder& e) { users_link(e.path / "new.conf", f.path / "weapon.dat"); },
         0777, false, "weapon.dat", "", nullptr},
        {"another user's link to their file",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // Link and file have the same owner, so following the link gives that user nothing
             // new, and the run converts even as root.
             users_link(e.path / "theirs/user.dat", f.path / "weapon.dat");
         },
         0777, false, nullptr, "", "@theirs/user.dat"},
        {"root's link to root's file, in another user's folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // The link belongs to root itself, so it is followed although the folder around it is
             // another user's.
             fs::create_symlink(e.path / "root.conf", f.path / "weapon.dat");
         },
         0755, true, nullptr, "", "@root.conf"},
        {"another user's w.txt, a link to root's file",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // w.txt was written by the loop before the set-up, so its name has to be freed first.
             // The input is guarded as well: root would otherwise read a file that the link's
             // owner may not.
             fs::remove(f.path / "w.txt");
             users_link(e.path / "root.conf", f.path / "w.txt");
         },
         0755, true, "w.txt", LINK_OF_ANOTHER_USER, nullptr},
        {"another user's w.txt, a link to their table",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             fs::remove(f.path / "w.txt");
             users_link(e.path / "theirs/w.txt", f.path / "w.txt");
         },
         0755, true, nullptr, "", "weapon.dat"},
        {"a hard link to root's file, in another user's folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // A hard link has no owner of its own, so the file's owner is held against the
             // folder's: root's file in the other user's folder is refused.
             fs::create_hard_link(e.path / "root.conf", f.path / "weapon.dat");
         },
         0755, true, "weapon.dat", HARD_LINK_OF_ANOTHER_USER, nullptr},
        {"w.txt, a hard link to root's file, in another user's folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             fs::remove(f.path / "w.txt");
             fs::create_hard_link(e.path / "root.conf", f.path / "w.txt");
         },
         0755, true, "w.txt", HARD_LINK_OF_ANOTHER_USER, nullptr},
        {"a hard link to the folder owner's file",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // File and folder have the same owner here. The second name also forces writing in
             // place, so the table must turn up under theirs/user.dat.
             fs::create_hard_link(e.path / "theirs/user.dat", f.path / "weapon.dat");
         },
         0755, true, nullptr, "", "@theirs/user.dat"},
        {"a hard link to root's file, in root's folder",
         [](const ScratchFolder& f, const ScratchFolder& e) {
             // Root owns both the file and the folder, so the second name alone is no ground for a
             // refusal.
             fs::create_hard_link(e.path / "root.conf", f.path / "weapon.dat");
         },
         0755, false, nullptr, "", "@root.conf"},
    };
    for (const RootCase& root_case : cases) {
        ScratchFolder elsewhere;
        elsewhere.write("root.conf", OLD_OUTPUT);
        // With 0600 the other user can neither read nor write root.conf, so reaching it through a
        // root run would be a real gain for them.
        ASSERT_EQ(chmod((elsewhere.path / "root.conf").c_str(), 0600), 0);
        fs::create_directory(elsewhere.path / "theirs");
        elsewhere.write("theirs/user.dat", OLD_OUTPUT);
        elsewhere.write("theirs/w.txt", TABLE);
        for (const char* path : {"theirs", "theirs/user.dat", "theirs/w.txt"}) {
            give_to_unprivileged_user(elsewhere.path / path);
        }
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        root_case.set_up(folder, elsewhere);
        if (root_case.users_folder) {
            // The folder changes hands after the set-up; files that root made in it still belong
            // to root unless the case gave them away.
            give_to_unprivileged_user(folder.path);
        }
        open_to_all(folder.path, root_case.folder_mode);
        std::vector<std::string> listing = folder_listing(folder.path);
        std::vector<std::string> theirs = folder_listing(elsewhere.path / "theirs");

        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
        const char* label = root_case.label;
        if (root_case.name != nullptr) {
            EXPECT_TRUE(run.exited && run.exit_status == 1) << label;
            // For a refused w.txt this reads "error opening w.txt", followed by the reason and a
            // newline.
            EXPECT_EQ(run.out, PROMPT_LINE + "error opening " + root_case.name + root_case.refusal + "\n") << label;
            EXPECT_EQ(folder_listing(folder.path), listing) << label;
            EXPECT_EQ(elsewhere.read("theirs/user.dat"), OLD_OUTPUT) << label;
        } else {
            EXPECT_TRUE(run.exited && run.exit_status == 0) << label << ": " << run.out;
            std::string written = root_case.written;
            // `written` is never empty when a conversion is expected, so looking at its first
            // character is valid.
            std::string table = written[0] == '@' ? elsewhere.read(written.substr(1)) : folder.read(written);
            EXPECT_EQ(table.size(), TABLE_RECORDS * 73) << label;
            if (written == "@theirs/user.dat") {
                // Root did the writing, but the file must still belong to the other user.
                EXPECT_EQ(status_of(elsewhere.path / "theirs/user.dat").st_uid, UNPRIVILEGED_USER) << label;
            }
        }
        // Unless root.conf is the intended target, neither its contents nor its mode may change.
        // The null check comes first because a std::string must not be built from a null pointer.
        if (std::string(root_case.written == nullptr ? "" : root_case.written) != "@root.conf") {
            EXPECT_EQ(elsewhere.read("root.conf"), OLD_OUTPUT) << label;
            EXPECT_EQ(status_of(elsewhere.path / "root.conf").st_mode & 07777, 0600U) << label;
        }
        // Catches a target created by the link that led nowhere, new.conf, as well as a temporary
        // file left beside root.conf.
        EXPECT_EQ(folder_listing(elsewhere.path), (std::vector<std::string>{"root.conf", "theirs"})) << label;
        EXPECT_EQ(folder_listing(elsewhere.path / "theirs"), theirs) << label;
    }
}

// A table does not go where it would land under a file system or in a
// kernel setting; a character device and a pipe take it as they are.
TEST(Replacing, NoTableIsWrittenIntoADeviceOrAKernelFile)
{
    if (emulated()) {
        GTEST_SKIP() << "uses Linux devices and kernel files";
    }
    // No skip when it is unreachable: just the case that runs as the unprivileged user needs it,
    // and the loop passes over that one.
    ReachableProgram program;
    struct DeviceCase {
        const char* label;
        const char* target; // weapon.dat leads here; null: weapon.dat is a block device
        bool unprivileged;  // run as the unprivileged user
        bool needs_root;    // to make the device, or to be let write where only root may
        bool refused;
    };
    const std::vector<DeviceCase> cases{
        {"a block device", nullptr, false, true, true},
        {"a link to a kernel setting", "/proc/self/comm", false, false, true},
        {"a link to a kernel setting, for another user", "/proc/self/comm", true, true, true},
        {"a link into sysfs", "/sys/kernel/uevent_seqnum", false, true, true},
        {"a link to /dev/null", "/dev/null", false, false, false},
    };
    for (const DeviceCase& device : cases) {
        // A case is left out when the test lacks the rights for it or the kernel here does not
        // offer the target. The others still run.
        if ((device.needs_root && !running_as_root()) || (device.unprivileged && !program.reachable) ||
            (device.target != nullptr && !fs::exists(device.target))) {
            continue;
        }
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        open_to_all(folder.path / "w.txt", 0644);
        if (device.target == nullptr) {
            // No driver has block device 0, 0: writing would fail all the same.
            if (mknod((folder.path / "weapon.dat").c_str(), S_IFBLK | 0600, makedev(0, 0)) != 0) {
                // Containers often forbid making device nodes even to root.
                continue;
            }
        } else {
            fs::create_symlink(device.target, folder.path / "weapon.dat");
        }
        if (device.unprivileged) {
            // The folder and the link then belong to the user who runs the program, so ownership
            // gives no reason to refuse and the kind of target has to decide. The second call
            // changes the link, not the kernel's file.
            give_to_unprivileged_user(folder.path);
            give_to_unprivileged_user(folder.path / "weapon.dat");
        }
        RunOptions options;
        options.unprivileged = device.unprivileged;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        if (device.refused) {
            EXPECT_TRUE(run.exited && run.exit_status == 1) << device.label;
            // The reason is spelled out, which tells this refusal from a plain failure to open.
            EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat: not a file for a table\n") << device.label;
        } else {
            EXPECT_TRUE(run.exited && run.exit_status == 0) << device.label << ": " << run.out;
        }
        // weapon.dat must still be there and nothing may have been made beside it, for the refused
        // cases and for /dev/null alike.
        EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << device.label;
    }
}

TEST(Replacing, FolderThatMayBeWrittenButNotReadIsReplacedAsAnyOther)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    ReachableProgram program;
    if (!program.reachable) {
        GTEST_SKIP() << NO_UNPRIVILEGED_RUN;
    }
    const std::vector<std::string> plain{"w.txt", "weapon.dat"};
    // The file belongs to the user who will run the program, so a new file can have the same owner
    // and replacing is possible, unlike in the cases where root owns it.
    auto users_table = [](const ScratchFolder& f) {
        f.write("weapon.dat", OLD_OUTPUT);
        open_to_all(f.path / "weapon.dat", 0666);
        give_to_unprivileged_user(f.path / "weapon.dat");
    };
    // Mode 0333 grants writing and searching but no reading, so the program can make and rename
    // files in the folder yet cannot open it for reading. The checks afterwards run as root, whom
    // the mode does not stop.
    check_places(
        {
            {"the user's folder, mode 0333",
             [&](const ScratchFolder& f) {
                 users_table(f);
                 give_to_unprivileged_user(f.path);
                 open_to_all(f.path, 0333);
             },
             true, plain},
            {"root's folder, -wx for the user's group",
             [&](const ScratchFolder& f) {
                 users_table(f);
                 // The user gets in through the group: 0730 gives it -wx and others nothing at
                 // all.
                 ASSERT_EQ(chown(f.path.c_str(), 0, UNPRIVILEGED_USER), 0);
                 open_to_all(f.path, 0730);
             },
             true, plain},
            {"no weapon.dat in the user's folder, mode 0333",
             [&](const ScratchFolder& f) {
                 // Even without an old file, the new one must get the mode of a plain create, 0666
                 // less the umask.
                 give_to_unprivileged_user(f.path);
                 open_to_all(f.path, 0333);
             },
             true, plain},
        },
        true);
}

TEST(Replacing, SetIdAndStickyBitsAreKept)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to give a file set-id bits and another owner";
    }
    struct ModeCase {
        mode_t mode;
        uid_t owner;
    };
    for (const ModeCase& kept : {ModeCase{04755, 0}, ModeCase{02755, 0}, ModeCase{01644, 0},
                                 ModeCase{06750, UNPRIVILEGED_USER}, ModeCase{03640, UNPRIVILEGED_USER}}) {
        // std::to_string prints decimal, so mode 04755 appears in a failure as 2541.
        std::string label = "mode " + std::to_string(kept.mode) + " (decimal), owner " + std::to_string(kept.owner);
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        folder.write("weapon.dat", OLD_OUTPUT);
        fs::path file = folder.path / "weapon.dat";
        // The owner is set before the mode, because chown clears the set-id bits of an executable
        // file.
        ASSERT_EQ(chown(file.c_str(), kept.owner, kept.owner), 0) << label;
        ASSERT_EQ(chmod(file.c_str(), kept.mode), 0) << label;
        struct stat before = status_of(file);
        // Makes sure the starting state is real: if the file system dropped a bit here, the
        // comparison after the run would prove nothing.
        ASSERT_EQ(before.st_mode & 07777, kept.mode) << label << ": the file system does not keep these bits";
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
        EXPECT_TRUE(run.exited && run.exit_status == 0) << label << ": " << run.out;
        struct stat after = status_of(file);
        // A file written in place would have kept its mode and owner without any effort, so the
        // new inode is what gives the next two checks their meaning.
        EXPECT_NE(after.st_ino, before.st_ino) << label;
        EXPECT_EQ(after.st_mode & 07777, kept.mode) << label;
        EXPECT_EQ(after.st_uid, kept.owner) << label;
        EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73) << label;
    }
}

TEST(Replacing, NoInodeLeftIsAnErrorWithWeaponDatUntouched)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to mount a small tmpfs in a mount namespace of its own";
    }
    std::string out;
    // A trial run with a command that does nothing: being root is not enough where a container
    // forbids new namespaces.
    if (!command_output("unshare -m true 2>&1", out)) {
        GTEST_SKIP() << "no mount namespace here: " << out;
    }
    ScratchFolder mount_point;
    // The script takes the mount point as $1 and the program as $2. Of 16 inodes the root folder,
    // w.txt and weapon.dat use three, and the loop makes empty files until one fails, well before
    // 64. It then prints the program's status, weapon.dat's contents and the names other than the
    // fillers.
    ScratchFolder scripts;
    // Every inode but those of the two files taken by empty ones.
    scripts.write("run.sh", "mount -t tmpfs -o size=1m,nr_inodes=16 weapons-test \"$1\" || exit 1\n"
                            "cd \"$1\" && printf 'Axe 7 2\\n' >w.txt && printf old >weapon.dat || exit 1\n"
                            "i=0\n"
                            "while [ $i -lt 64 ] && { true >f$i; } 2>/dev/null; do i=$((i + 1)); done\n"
                            "printf c | \"$2\"\n"
                            "echo \"status $?\"\n"
                            "cat weapon.dat\n"
                            "echo\n"
                            "ls -A | grep -v '^f[0-9]*$'\n");
    // The script ends with grep, which succeeds when it prints at least one name, so status 0 here
    // says nothing about the program. That has its own "status" line in the output.
    ASSERT_TRUE(command_output("unshare -m sh " + shell_word(scripts.path / "run.sh") + " " +
                                   shell_word(mount_point.path) + " " + shell_word(tool_path("convert_weapons")) +
                                   " 2>&1",
                               out))
        << out;
    // "old" shows that the run did not fall back to writing in place: a lack of inodes is an
    // error, unlike a folder that forbids new files.
    EXPECT_EQ(out, PROMPT_LINE + "error opening weapon.dat\nstatus 1\nold\nw.txt\nweapon.dat\n");
    // The mount existed in the script's own namespace and went with it, so the folder looks empty
    // from outside.
    EXPECT_TRUE(folder_listing(mount_point.path).empty());
}

TEST(Replacing, AccessControlListAndUserAttributesAreKept)
{
    if (emulated()) {
        GTEST_SKIP() << "uses POSIX access control lists";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    folder.write("weapon.dat", OLD_OUTPUT);
    fs::path file = folder.path / "weapon.dat";
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (!acl_set("setfacl -m u:65534:rw- " + shell_word(file)) ||
        setxattr(file.c_str(), "user.note", "sharp", 5, 0) != 0) {
        GTEST_SKIP() << "this file system or system takes no access control lists or user attributes";
    }
    // The administrator's own attributes stay with the old file.
    bool trusted = running_as_root() && setxattr(file.c_str(), "trusted.weapons", "1", 1, 0) == 0;
    // List and status are both read after setfacl, because adding an entry also changes the mode:
    // the mask becomes rw-, and the group bits of 0640 then show as 0660.
    std::string acl = acl_of(file);
    struct stat before = status_of(file);
    ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
    struct stat after = status_of(file);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(acl_of(file), acl);
    // The attribute was stored as 5 bytes without a closing zero. The zeroed array supplies it, so
    // the text can be compared as a string.
    char note[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.note", note, sizeof note), 5);
    EXPECT_STREQ(note, "sharp");
    if (trusted) {
        // Root can see trusted attributes, so a negative result means that it is absent from the
        // new file, not merely hidden.
        EXPECT_LT(getxattr(file.c_str(), "trusted.weapons", note, sizeof note), 0);
    }
    EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73);

    // A folder's default list must not stay on a file whose old one had none.
    ScratchFolder inheriting;
    inheriting.write("w.txt", TABLE);
    inheriting.write("weapon.dat", OLD_OUTPUT);
    ASSERT_EQ(chmod((inheriting.path / "weapon.dat").c_str(), 0640), 0);
    // Set after weapon.dat was written, so the old file has no list while any file made here from
    // now on inherits one. The new file has to shed it to match. Where defaults are not supported,
    // this part is passed over.
    if (acl_set("setfacl -d -m u:65534:rwx " + shell_word(inheriting.path))) {
        acl = acl_of(inheriting.path / "weapon.dat");
        run = run_tool(inheriting.path, "convert_weapons", {}, "c");
        EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
        EXPECT_EQ(acl_of(inheriting.path / "weapon.dat"), acl);
        // A leftover mask would show up in the group bits here.
        EXPECT_EQ(status_of(inheriting.path / "weapon.dat").st_mode & 07777, 0640U);
    }
}

TEST(Replacing, FreshFileGetsWhatAPlainCreateGets)
{
    if (emulated()) {
        GTEST_SKIP() << "uses POSIX access control lists";
    }
    ScratchFolder folder;
    // Comes before any file is made, so that both files compared below are created under the same
    // default list.
    if (!acl_set("setfacl -d -m u:65534:rw-,g::r--,o::--- " + shell_word(folder.path))) {
        GTEST_SKIP() << "this file system or system takes no access control lists";
    }
    folder.write("w.txt", TABLE);
    // The kernel supplies the expected result: a plain create with mode 0666 in the same folder.
    // Working it out by hand would be harder, since a default list takes the place of the umask.
    int plain = open((folder.path / "plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(plain, 0);
    close(plain);
    ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
    EXPECT_EQ(acl_of(folder.path / "weapon.dat"), acl_of(folder.path / "plain"));
    EXPECT_EQ(status_of(folder.path / "weapon.dat").st_mode, status_of(folder.path / "plain").st_mode);
}

TEST(Replacing, FileSizeLimitIsAWriteFailure)
{
    if (emulated()) {
        GTEST_SKIP() << "sets a POSIX resource limit";
    }
    // 102400 bytes is no multiple of 73: 1402 records take 102346, and 54 bytes are left over. The
    // whole table would need over 4 million.
    constexpr long long LIMIT = 100LL * 1024;
    const std::string table = large_table();
    for (bool in_place : {false, true}) {
        ScratchFolder folder;
        folder.write("w.txt", table);
        folder.write("weapon.dat", OLD_OUTPUT);
        if (in_place) {
            // The second name is what makes the program write in place instead of making a new
            // file.
            fs::create_hard_link(folder.path / "weapon.dat", folder.path / "other.dat");
        }
        RunOptions options;
        options.file_size_limit = LIMIT;
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", options);
        const char* label = in_place ? "in place" : "replacing";
        // Going over the limit raises SIGXFSZ, which by default kills the process. A normal exit
        // with status 1 shows that the program met it as a failed write; the label prints the
        // signal if not.
        EXPECT_TRUE(run.exited && run.exit_status == 1) << label << ", signal " << run.signal;
        EXPECT_EQ(run.out, PROMPT_LINE + "error writing weapon.dat\n") << label;
        std::string left = folder.read("weapon.dat");
        if (in_place) {
            // Whole records only, as many as the limit let through.
            EXPECT_EQ(left.size(), static_cast<std::size_t>(LIMIT - LIMIT % 73)) << label;
        } else {
            // Compared inside EXPECT_TRUE, so a failure prints a size and not the raw contents of
            // a table.
            EXPECT_TRUE(left == OLD_OUTPUT) << label << ": " << left.size() << " bytes";
            EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << label;
        }
    }
}

struct NewFileKind {
    const char* label;
    // Empty means the unnamed kind; the signal test relies on this when it decides whether to add
    // SIGKILL.
    std::vector<std::string> environment;
};

// The unnamed new file, and where the interposed library can refuse one,
// the named file made where a file system has no unnamed ones.
std::vector<NewFileKind> new_file_kinds()
{
    std::vector<NewFileKind> kinds{{"unnamed new file", {}}};
#ifdef FAILING_STDIO
    // Available just when the build defines FAILING_STDIO, whose text is joined to "LD_PRELOAD="
    // by the preprocessor's neighbouring string literals.
    kinds.push_back({"named new file", {"LD_PRELOAD=" FAILING_STDIO, "WEAPONS_NO_TMPFILE=1"}});
#endif
    return kinds;
}

TEST(Replacing, SignalDuringTheConversionLeavesNothing)
{
    if (emulated()) {
        GTEST_SKIP() << "sends POSIX signals";
    }
    const std::string table = large_table();
    for (const NewFileKind& kind : new_file_kinds()) {
        // Each of these ends a process by default, so a program without handling for one of them
        // would die with its new file still lying there.
        std::vector<int> signals{SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
        // Nothing can remove a named file after SIGKILL.
        if (kind.environment.empty()) {
            // An unnamed file goes away with its last descriptor, which the kernel closes however
            // the process ends.
            signals.push_back(SIGKILL);
        }
        for (int signal_number : signals) {
            std::string label = std::string(kind.label) + ", " + strsignal(signal_number);
            ScratchFolder folder;
            folder.write("weapon.dat", OLD_OUTPUT);
            PipedRun run(folder.path, {}, kind.environment);
            ASSERT_TRUE(run.wait_for_output()) << label;
            // Half a table leaves the program still waiting for input, with several blocks of
            // records already taken in, when the signal arrives.
            ASSERT_TRUE(run.feed(table.substr(0, table.size() / 2))) << label;
            kill(run.child, signal_number);
            int status = run.finish();
            // The run must end by the signal itself and not by an exit status, so that a parent
            // can tell that it was interrupted.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << label;
            EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << label;
            // This test did not write key and w.txt itself; they come with PipedRun. Any further
            // name would be the unfinished new file.
            EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"key", "w.txt", "weapon.dat"})) << label;
        }
    }
}

TEST(Replacing, SignalPartWayInPlaceLeavesWholeRecordsOfTheNewTable)
{
    if (emulated()) {
        GTEST_SKIP() << "sends POSIX signals";
    }
    const std::string table = large_table();
    ScratchFolder folder;
    folder.write("weapon.dat", OLD_OUTPUT);
    // With a second name the file is written in place, so the old contents cannot survive an
    // interruption; the test asks for whole records instead.
    fs::create_hard_link(folder.path / "weapon.dat", folder.path / "other.dat");
    PipedRun run(folder.path, {});
    ASSERT_TRUE(run.wait_for_output(false));
    ASSERT_TRUE(run.feed(table.substr(0, table.size() / 2)));
    kill(run.child, SIGTERM);
    int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    std::string left = folder.read("weapon.dat");
    EXPECT_EQ(left.size() % 73, 0U);
    // The length is given because the text holds a zero byte: the underscore became a space and
    // the name ends with a zero. An empty file would fail here too, so at least one record must
    // have been written.
    EXPECT_EQ(left.substr(0, 9), std::string("Weapon 0\0", 9));
}

TEST(Replacing, SignalThatTheParentIgnoredStaysIgnored)
{
    if (emulated()) {
        GTEST_SKIP() << "sends POSIX signals";
    }
    ScratchFolder folder;
    folder.write("weapon.dat", OLD_OUTPUT);
    // The program starts with SIGTERM ignored, as under nohup-like parents, and must not replace
    // that with a handler of its own.
    PipedRun run(folder.path, {SIGTERM});
    ASSERT_TRUE(run.wait_for_output());
    ASSERT_TRUE(run.feed(TABLE));
    kill(run.child, SIGTERM);
    int status = run.finish();
    // Status 0 after the signal, together with a full table, shows that the run carried on to the
    // end.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(folder.read("weapon.dat").size(), TABLE_RECORDS * 73);
}

TEST(Replacing, FolderSwappedDuringTheRunIsNotFollowed)
{
    if (emulated() || !running_as_root()) {
        GTEST_SKIP() << "needs root, to run in another user's folder beside a root-only one";
    }
    // The user's folder holds weapon.dat, a link into a folder of theirs
    // that they swap for a link to root's while the run reads w.txt.
    ScratchFolder user;
    ScratchFolder root_only;
    root_only.write("victim.conf", OLD_OUTPUT);
    ASSERT_EQ(chmod((root_only.path / "victim.conf").c_str(), 0600), 0);
    fs::create_directories(user.path / "deep/sub");
    user.write("deep/sub/victim.conf", OLD_OUTPUT);
    open_to_all(user.path / "deep/sub/victim.conf", 0666);
    fs::create_symlink("deep/sub/victim.conf", user.path / "weapon.dat");
    // The empty name stands for the folder itself. The link is handed over as well, so link and
    // target have the same owner and the root run accepts them.
    for (const char* path : {"", "deep", "deep/sub", "deep/sub/victim.conf", "weapon.dat"}) {
        give_to_unprivileged_user(user.path / path);
    }
    struct stat root_before = status_of(root_only.path / "victim.conf");

    PipedRun run(user.path, {});
    // The swap must come after the program has opened weapon.dat and before it gets any input;
    // waiting here and feeding later fixes that order.
    ASSERT_TRUE(run.wait_for_output());
    // The real folder moves aside and a link to root's folder takes its name. Both hold a
    // victim.conf, so the path that weapon.dat spells out now ends at root's file.
    fs::rename(user.path / "deep/sub", user.path / "deep/old");
    fs::create_symlink(root_only.path, user.path / "deep/sub");
    ASSERT_TRUE(run.feed(TABLE));
    int status = run.finish();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    struct stat root_after = status_of(root_only.path / "victim.conf");
    EXPECT_EQ(root_only.read("victim.conf"), OLD_OUTPUT);
    // Four ways to do harm, each with its own check: writing changes the contents, replacing the
    // inode, and copying attributes the owner or the mode.
    EXPECT_EQ(root_after.st_ino, root_before.st_ino);
    EXPECT_EQ(root_after.st_uid, 0U);
    EXPECT_EQ(root_after.st_mode & 07777, 0600U);
    EXPECT_EQ(folder_listing(root_only.path), std::vector<std::string>{"victim.conf"});
    // The records went where weapon.dat led when it was opened.
    EXPECT_EQ(user.read("deep/old/victim.conf").size(), TABLE_RECORDS * 73);
    // The new file was made by root, so it had to be given to the old file's owner.
    EXPECT_EQ(status_of(user.path / "deep/old/victim.conf").st_uid, UNPRIVILEGED_USER);
    EXPECT_EQ(folder_listing(user.path / "deep/old"), std::vector<std::string>{"victim.conf"});
}

// Every run puts its table in place as the others open weapon.dat, so
// that the name each opens leads to another file a moment later.
TEST(Replacing, TwentyRunsAtOnceInOneFolderAllSucceed)
{
    if (emulated()) {
        GTEST_SKIP() << "starts POSIX processes together";
    }
    constexpr int RUNS_AT_ONCE = 20;
    // Rounds enough that runs meet in the instant between opening
    // weapon.dat and finding it in its folder; half start with none.
    constexpr int ROUNDS = 16;
    ScratchFolder alone;
    alone.write("w.txt", TABLE);
    // One run by itself supplies the bytes that each round must end with.
    ASSERT_EQ(run_tool(alone.path, "convert_weapons", {}, "c").exit_status, 0);
    const std::string whole = alone.read("weapon.dat");
    const std::string program = tool_path("convert_weapons");
    for (int round = 0; round < ROUNDS; ++round) {
        bool fresh = round % 2 == 1;
        std::string label =
            std::string(fresh ? "no weapon.dat" : "an old weapon.dat") + ", round " + std::to_string(round);
        ScratchFolder folder;
        // Keys and outputs are kept apart, so that the listing of `folder` shows nothing but what
        // the runs themselves left.
        ScratchFolder outputs;
        folder.write("w.txt", TABLE);
        if (!fresh) {
            folder.write("weapon.dat", OLD_OUTPUT);
        }
        outputs.write("key", "c");
        std::vector<std::string> out_paths;
        out_paths.reserve(RUNS_AT_ONCE);
        for (int run = 0; run < RUNS_AT_ONCE; ++run) {
            // The paths are made before the forks, so the children need no memory of their own for
            // them.
            out_paths.push_back((outputs.path / ("out" + std::to_string(run))).string());
        }
        std::string key_path = (outputs.path / "key").string();
        // The runs wait at a gate until all of them are there.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        children.reserve(RUNS_AT_ONCE);
        for (int run = 0; run < RUNS_AT_ONCE; ++run) {
            pid_t child = fork();
            if (child == 0) {
                // Each child has to close its copy of the writing end, or that copy would keep the
                // gate shut for all of them.
                close(gate[1]);
                char byte = 0;
                int key = open(key_path.c_str(), O_RDONLY);
                int out = open(out_paths[static_cast<std::size_t>(run)].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                // Everything slow is done before the read on the gate. The read returns 0 when the
                // last writing end is closed, which is the starting signal; any other result is an
                // error.
                if (key < 0 || out < 0 || dup2(key, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
                    chdir(folder.path.c_str()) != 0 || read(gate[0], &byte, 1) != 0) {
                    _exit(127);
                }
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_GT(child, 0) << label;
            children.push_back(child);
        }
        close(gate[0]);
        // This opens the gate: with no writer left, all the waiting children see the end of the
        // pipe together.
        close(gate[1]);
        for (std::size_t run = 0; run < children.size(); ++run) {
            int status = -1;
            // Polls with WNOHANG, so a run that hangs is killed after the wait's bound and does
            // not block the test. The waitpid after the kill keeps it from staying behind as a
            // zombie.
            bool ended = wait_for([&] { return waitpid(children[run], &status, WNOHANG) == children[run]; });
            if (!ended) {
                kill(children[run], SIGKILL);
                waitpid(children[run], &status, 0);
            }
            EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << label << ", run " << run << ": " << read_file(out_paths[run]);
        }
        // Whichever run came last, the file must equal the single run's: the tables are identical,
        // so a difference means a mixed or partial one.
        EXPECT_TRUE(folder.read("weapon.dat") == whole) << label;
        EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << label;
    }
}

// Reads the pipe `reader` (opened without blocking) until its writer is
// done, or until the wait's bound.
std::string drain(int reader)
{
    std::string received;
    char buffer[65536];
    bool done = false;
    wait_for([&] {
        pollfd ready{reader, POLLIN, 0};
        // A timeout of 0 makes poll return at once, so the loop takes what is there and leaves the
        // waiting to wait_for.
        while (!done && poll(&ready, 1, 0) > 0) {
            // A hang-up without data counts as 0 bytes. While data remains, POLLIN is set as well
            // and is read first, so the end of the table is not lost.
            ssize_t got = (ready.revents & POLLIN) != 0 ? read(reader, buffer, sizeof buffer) : 0;
            if (got <= 0) {
                // An empty pipe with its writer still there gives a negative result without
                // POLLHUP: not done, try again on the next round.
                done = (ready.revents & POLLHUP) != 0 || got == 0;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return done;
    });
    return received;
}

const std::string WAITING_FOR_A_READER = "weapon.dat is a pipe: waiting for a program to read it\n";

// A FIFO named weapon.dat with no reader yet is waited for, after a word
// that says so; with a reader already there, the run waits whenever the
// pipe is full.
TEST(Replacing, PipeAsWeaponDatIsWaitedFor)
{
    if (emulated()) {
        GTEST_SKIP() << "uses a POSIX FIFO";
    }
    const std::string table = large_table();
    std::size_t records = 0;
    for (char byte : table) {
        // A line gives one record, so counting the newlines yields the 56,981 records that the
        // reader must receive.
        records += byte == '\n' ? 1 : 0;
    }
    for (bool reader_first : {false, true}) {
        const char* label = reader_first ? "a reader already there" : "no reader yet";
        ScratchFolder folder;
        // The run's output goes outside `folder`, where the reading thread can look at it while
        // the run is under way.
        ScratchFolder capture;
        folder.write("w.txt", table);
        fs::path fifo = folder.path / "weapon.dat";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::string out_path = (capture.path / "out").string();
        // Lets the reading thread stop waiting as soon as the run is over, for instance after an
        // early error, and not sit out its whole bound.
        std::atomic<bool> ended{false};
        std::string received;
        // Without O_NONBLOCK this open would wait for a writer that has not been started yet.
        int reader = reader_first ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        // The reading needs its own thread: run_tool returns when the program ends, and the
        // program cannot end until somebody empties the pipe.
        std::thread reading([&] {
            if (reader_first) {
                // Full: a writer that does not wait fails here.
                int size = fcntl(reader, F_GETPIPE_SZ);
                wait_for([&] {
                    int queued = 0;
                    // Reading begins once the queued bytes reach the pipe's capacity, so the
                    // writer has had to face a full pipe at least once.
                    return ended || (ioctl(reader, FIONREAD, &queued) == 0 && queued >= size);
                });
            } else {
                // The reader opens the pipe only after the message is in the output file, so the
                // program must have said it was waiting while no reader existed.
                wait_for([&] { return ended || read_file(out_path).find(WAITING_FOR_A_READER) != std::string::npos; });
                reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            }
            received = drain(reader);
        });
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", out_path);
        ended = true;
        // `reader` and `received` are changed by the thread, so they are not touched here until it
        // has been joined.
        reading.join();
        close(reader);
        std::string out = read_file(out_path);
        EXPECT_TRUE(run.exited && run.exit_status == 0) << label << ": " << out;
        EXPECT_EQ(out, PROMPT_LINE + (reader_first ? "" : WAITING_FOR_A_READER)) << label;
        // 56,981 records of 73 bytes are 4,159,613 bytes, far more than a pipe holds by default,
        // so the writer has to wait many times without dropping any.
        EXPECT_EQ(received.size(), records * 73) << label;
    }
}

} // namespace
