// Every read of w.txt, every write, flush and close of the new weapon.dat,
// and each call that makes, syncs, names and puts it in place fail in
// turn, under the real program, until a run gets through untouched. After
// each failure the old weapon.dat is as it was, or there is none where
// there was none, and the new one is gone. Each runs with an unnamed new
// file and with the named one made where a file system has no unnamed
// files. Written in place, a failed read leaves the whole records of what
// was read before it, and a dump with a failed read prints only those;
// the companions' close of standard output fails too.
#include "file_byte_source.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string PROMPT_LINE = "Press C to convert W.txt to weapon.dat\n";
const std::string OLD_OUTPUT = "left from an earlier run";
const std::string TABLE = "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2\n";

// Three blocks of input and of output, so that each kind of call happens
// several times.
std::string large_table()
{
    std::string table;
    for (int line = 0; table.size() < 3 * 128 * 1024 + 1000; ++line) {
        table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 " + std::to_string(line % 30000) + "\n";
    }
    return table;
}

struct NewFileKind {
    const char* label;
    bool named;
};

const NewFileKind NEW_FILE_KINDS[] = {{"unnamed", false}, {"named", true}};

std::vector<std::string> preload(const NewFileKind& kind, const std::vector<std::string>& settings)
{
    std::vector<std::string> environment{"LD_PRELOAD=" FAILING_STDIO};
    if (kind.named) {
        environment.emplace_back("WEAPONS_NO_TMPFILE=1");
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

ino_t inode_of(const ScratchFolder& folder)
{
    struct stat status {};
    EXPECT_EQ(stat((folder.path / "weapon.dat").c_str(), &status), 0);
    return status.st_ino;
}

struct KindCase {
    const char* kind;
    const char* message;
    unsigned long least_calls;  // the run must make more than this many
    bool new_table_not_durable; // weapon.dat holds the new table, which may not be on the disk
};

TEST(FaultInjection, EveryFailingCallIsReportedAndLeavesTheTableAlone)
{
    const std::string table = large_table();
    for (const NewFileKind& file_kind : NEW_FILE_KINDS) {
        const std::vector<KindCase> kinds{
            {"read", "error reading w.txt", 4, false},
            {"write", "error writing weapon.dat", 3, false},
            {"flush", "error writing weapon.dat", 1, false},
            {"close", "error writing weapon.dat", 1, false},
            {"create", "error opening weapon.dat", 1, false},
            {"fdopen", "error opening weapon.dat", 1, false},
            {"datasync", "error writing weapon.dat", 1, false},
            {"link", "error writing weapon.dat", file_kind.named ? 0U : 1U, false},
            {"rename", "error writing weapon.dat", 1, false},
            {"fsync", "error writing weapon.dat", 1, true},
        };
        // With no old weapon.dat, "as it was" is no weapon.dat at all.
        for (bool fresh : {false, true}) {
            for (const KindCase& kind : kinds) {
                std::string start = std::string(file_kind.label) + (fresh ? ", no weapon.dat" : ", an old weapon.dat");
                // A fresh unnamed file takes its name with a link, not a rename.
                bool renamed = file_kind.named || !fresh;
                unsigned long least_calls = std::strcmp(kind.kind, "rename") == 0 && !renamed ? 0U : kind.least_calls;
                unsigned long call = 1;
                for (;; ++call) {
                    ScratchFolder folder;
                    folder.write("w.txt", table);
                    if (!fresh) {
                        folder.write("weapon.dat", OLD_OUTPUT);
                    }
                    std::string fired = (folder.path / "fired").string();
                    ToolRun run = run_tool(
                        folder.path, "convert_weapons", {}, "c", "",
                        preload(file_kind, {"WEAPONS_FAIL=" + std::string(kind.kind) + ":" + std::to_string(call),
                                            "WEAPONS_FAIL_FIRED=" + fired}));
                    std::string label = start + ", " + kind.kind + " call " + std::to_string(call);
                    ASSERT_TRUE(run.exited) << label << " died of signal " << run.signal;
                    EXPECT_EQ(folder.read("w.txt"), table) << label;
                    if (!folder.exists("fired")) {
                        EXPECT_EQ(run.exit_status, 0) << label;
                        EXPECT_EQ(folder.read("weapon.dat").size() % 73, 0U) << label;
                        break;
                    }
                    EXPECT_EQ(run.exit_status, 1) << label;
                    EXPECT_EQ(run.out, PROMPT_LINE + std::string(kind.message) + "\n") << label;
                    bool new_table = kind.new_table_not_durable;
                    if (new_table) {
                        EXPECT_EQ(folder.read("weapon.dat").size() % 73, 0U) << label;
                        EXPECT_GT(folder.read("weapon.dat").size(), OLD_OUTPUT.size()) << label;
                    } else if (!fresh) {
                        EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << label;
                    }
                    std::vector<std::string> listing{"fired", "w.txt"};
                    if (new_table || !fresh) {
                        listing.emplace_back("weapon.dat");
                    }
                    EXPECT_EQ(folder_listing(folder.path), listing) << label;
                    ASSERT_LT(call, 100U) << label << ": the failures never stop";
                }
                EXPECT_GT(call, least_calls) << start << ", " << kind.kind;
            }
        }
    }
}

// After a failure to make the new file or to give it what the old one
// lends: no new file is left and weapon.dat is the same file, either
// written in place with TABLE or, refused, as it was.
void expect_in_place_or_untouched(const ToolRun& run, const ScratchFolder& folder, ino_t before, bool in_place,
                                  const std::string& label)
{
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << label;
    EXPECT_EQ(inode_of(folder), before) << label;
    if (in_place) {
        EXPECT_TRUE(run.exited && run.exit_status == 0) << label << ": " << run.out;
        EXPECT_EQ(folder.read("weapon.dat").size(), 2 * 73U) << label;
    } else {
        EXPECT_TRUE(run.exited && run.exit_status == 1) << label;
        EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat\n") << label;
        EXPECT_EQ(folder.read("weapon.dat"), OLD_OUTPUT) << label;
    }
}

struct CreateFailure {
    const char* label;
    int error;
    bool in_place; // else refused, weapon.dat untouched
};

TEST(FaultInjection, OnlyAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    const std::vector<CreateFailure> failures{
        {"EACCES", EACCES, true},  {"EPERM", EPERM, true},    {"EROFS", EROFS, true},
        {"ENOSPC", ENOSPC, false}, {"EDQUOT", EDQUOT, false}, {"EMFILE", EMFILE, false},
        {"ENFILE", ENFILE, false}, {"EIO", EIO, false},       {"ENAMETOOLONG", ENAMETOOLONG, false},
    };
    for (const NewFileKind& file_kind : NEW_FILE_KINDS) {
        for (const CreateFailure& failure : failures) {
            std::string label = std::string(file_kind.label) + ", " + failure.label;
            ScratchFolder folder;
            folder.write("w.txt", TABLE);
            folder.write("weapon.dat", OLD_OUTPUT);
            ino_t before = inode_of(folder);
            ToolRun run = run_tool(
                folder.path, "convert_weapons", {}, "c", "",
                preload(file_kind, {"WEAPONS_FAIL=create:1", "WEAPONS_FAIL_ERRNO=" + std::to_string(failure.error)}));
            expect_in_place_or_untouched(run, folder, before, failure.in_place, label);
        }
    }
}

struct AttributeFailure {
    const char* kind; // fchmod, or fsetxattr of a user attribute
    int error;
    bool in_place; // else refused, weapon.dat untouched
};

// An attribute the new file cannot take sends the table in place; one it
// fails to take for want of room, or on a failing disk, is an error with
// the old table kept, as the same failure making the new file is.
TEST(FaultInjection, AttributeNotGivenForWantOfRoomLeavesTheTableAlone)
{
    const std::vector<AttributeFailure> failures{
        {"chmod", EPERM, true},      {"chmod", EIO, false},       {"setxattr", EPERM, true},
        {"setxattr", ENOTSUP, true}, {"setxattr", ENOSPC, false}, {"setxattr", EDQUOT, false},
        {"setxattr", EIO, false},
    };
    for (const NewFileKind& file_kind : NEW_FILE_KINDS) {
        for (const AttributeFailure& failure : failures) {
            std::string label = std::string(file_kind.label) + ", " + failure.kind + " " + std::strerror(failure.error);
            ScratchFolder folder;
            folder.write("w.txt", TABLE);
            folder.write("weapon.dat", OLD_OUTPUT);
            if (std::strcmp(failure.kind, "setxattr") == 0 &&
                setxattr((folder.path / "weapon.dat").c_str(), "user.note", "sharp", 5, 0) != 0) {
                GTEST_SKIP() << "this file system takes no user attributes";
            }
            ino_t before = inode_of(folder);
            ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", "",
                                   preload(file_kind, {"WEAPONS_FAIL=" + std::string(failure.kind) + ":1",
                                                       "WEAPONS_FAIL_ERRNO=" + std::to_string(failure.error)}));
            expect_in_place_or_untouched(run, folder, before, failure.in_place, label);
        }
    }
}

// weapon.dat with another link is written in place: it is emptied only
// once its stream is open, so that failing to open one leaves it whole.
TEST(FaultInjection, InPlaceStreamThatCannotBeOpenedLeavesTheTableAlone)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    folder.write("weapon.dat", OLD_OUTPUT);
    std::filesystem::create_hard_link(folder.path / "weapon.dat", folder.path / "link");
    ToolRun run =
        run_tool(folder.path, "convert_weapons", {}, "c", "", preload(NEW_FILE_KINDS[0], {"WEAPONS_FAIL=fdopen:1"}));
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat\n");
    EXPECT_EQ(folder.read("weapon.dat"), OLD_OUTPUT);
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"link", "w.txt", "weapon.dat"}));
}

struct OrderCase {
    const char* label;
    bool named;
    bool existing;
    bool other_link; // written in place
    std::string calls;
};

TEST(FaultInjection, NewFileIsOnTheDiskBeforeItIsNamedAndTheFolderAfter)
{
    const std::vector<OrderCase> cases{
        {"replacing", false, true, false, "create\ndatasync\nlink\nrename\nfsync\n"},
        {"replacing, named new file", true, true, false, "create\ndatasync\nrename\nfsync\n"},
        // Nothing to replace: the new file takes the name at once.
        {"no weapon.dat", false, false, false, "create\ndatasync\nlink\nfsync\n"},
        {"no weapon.dat, named new file", true, false, false, "create\ndatasync\nrename\nfsync\n"},
        {"in place", false, true, true, "datasync\n"},
    };
    for (const OrderCase& order : cases) {
        ScratchFolder folder;
        ScratchFolder log;
        folder.write("w.txt", TABLE);
        if (order.existing) {
            folder.write("weapon.dat", OLD_OUTPUT);
        }
        if (order.other_link) {
            std::filesystem::create_hard_link(folder.path / "weapon.dat", log.path / "other.dat");
        }
        ToolRun run = run_tool(
            folder.path, "convert_weapons", {}, "c", "",
            preload(NewFileKind{order.label, order.named}, {"WEAPONS_CALL_LOG=" + (log.path / "calls").string()}));
        EXPECT_TRUE(run.exited && run.exit_status == 0) << order.label << ": " << run.out;
        EXPECT_EQ(log.read("calls"), order.calls) << order.label;
        EXPECT_EQ(folder.read("weapon.dat").size(), 2 * 73U) << order.label;
    }
}

TEST(FaultInjection, FolderSwappedBeforeItIsOpenedIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run in another user's folder beside a root-only one";
    }
    namespace fs = std::filesystem;
    // weapon.dat leads into a folder of the user's, which they swap for a
    // link to root's as the run reads the link weapon.dat: the walk meets
    // the user's link to root's folder.
    ScratchFolder user;
    ScratchFolder root_only;
    root_only.write("victim.conf", OLD_OUTPUT);
    ASSERT_EQ(chmod((root_only.path / "victim.conf").c_str(), 0600), 0);
    fs::create_directories(user.path / "deep/sub");
    user.write("deep/sub/victim.conf", OLD_OUTPUT);
    fs::create_symlink("deep/sub/victim.conf", user.path / "weapon.dat");
    user.write("w.txt", TABLE);
    for (const char* path : {"", "deep", "deep/sub", "deep/sub/victim.conf", "weapon.dat"}) {
        ASSERT_EQ(lchown((user.path / path).c_str(), UNPRIVILEGED_USER, UNPRIVILEGED_USER), 0) << path;
    }
    std::string folder = (fs::canonical(user.path) / "deep/sub").string();
    ToolRun run =
        run_tool(user.path, "convert_weapons", {}, "c", "",
                 {"LD_PRELOAD=" FAILING_STDIO, "WEAPONS_SWAP_FOLDER=" + folder + ":" + root_only.path.string()});
    EXPECT_TRUE(fs::is_symlink(user.path / "deep/sub")) << "the folder was not swapped";
    EXPECT_TRUE(run.exited && run.exit_status == 1) << run.out;
    EXPECT_EQ(run.out, PROMPT_LINE + "error opening weapon.dat: a link owned by another user (make the link as root, "
                                     "or run in the folder it leads to)\n");
    struct stat root_file {};
    ASSERT_EQ(stat((root_only.path / "victim.conf").c_str(), &root_file), 0);
    EXPECT_EQ(root_only.read("victim.conf"), OLD_OUTPUT);
    EXPECT_EQ(root_file.st_uid, 0U);
    EXPECT_EQ(root_file.st_mode & 07777, 0600U);
    EXPECT_EQ(folder_listing(root_only.path), std::vector<std::string>{"victim.conf"});
    EXPECT_EQ(user.read("deep/sub.old/victim.conf"), OLD_OUTPUT);
    EXPECT_EQ(folder_listing(user.path / "deep/sub.old"), std::vector<std::string>{"victim.conf"});
}

// weapon.dat with a second hard link is written in place. When a read
// fails part way, the line it cuts yields no record: the file holds the
// records of exactly the lines wholly read before, and no part of one.
TEST(FaultInjection, AReadErrorInPlaceKeepsTheWholeRecordsReadBefore)
{
    const std::string table = large_table();
    ScratchFolder whole;
    whole.write("w.txt", table);
    ASSERT_EQ(run_tool(whole.path, "convert_weapons", {}, "c").exit_status, 0);
    const std::string all_records = whole.read("weapon.dat");

    for (unsigned long call : {2UL, 3UL}) {
        std::string label = "read call " + std::to_string(call);
        std::size_t read_before = (call - 1) * INPUT_BLOCK_SIZE;
        ASSERT_NE(table[read_before - 1], '\n') << label << ": the failed read must cut a line";
        auto lines_before = static_cast<std::size_t>(
            std::count(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(read_before), '\n'));

        ScratchFolder folder;
        folder.write("w.txt", table);
        folder.write("weapon.dat", OLD_OUTPUT);
        std::filesystem::create_hard_link(folder.path / "weapon.dat", folder.path / "other-name");
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", "",
                               {"LD_PRELOAD=" FAILING_STDIO, "WEAPONS_FAIL=read:" + std::to_string(call)});
        EXPECT_EQ(run.exit_status, 1) << label;
        EXPECT_EQ(run.out, PROMPT_LINE + "error reading w.txt\n") << label;
        std::string written = folder.read("weapon.dat");
        EXPECT_EQ(written.size(), lines_before * 73) << label;
        EXPECT_TRUE(written == all_records.substr(0, lines_before * 73)) << label << ": not the records read before";
        EXPECT_TRUE(folder.read("other-name") == written) << label;
        // As a program reading weapon.dat sees it.
        ScratchFolder expected;
        expected.write("weapon.dat", all_records.substr(0, lines_before * 73));
        EXPECT_EQ(run_tool(folder.path, "dump_weapons", {}, "").out,
                  run_tool(expected.path, "dump_weapons", {}, "").out)
            << label;
    }
}

// dump_weapons with a read that fails part way: the records wholly read
// before the failed block are printed, nothing of that block, then the
// error.
TEST(FaultInjection, AReadErrorInADumpPrintsOnlyTheRecordsReadBefore)
{
    ScratchFolder folder;
    folder.write("w.txt", large_table());
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
    ToolRun whole = run_tool(folder.path, "dump_weapons", {}, "");
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    for (unsigned long call : {1UL, 2UL, 3UL}) {
        std::string label = "read call " + std::to_string(call);
        std::size_t records_before = (call - 1) * INPUT_BLOCK_SIZE / 73;
        std::size_t printed_end = 0;
        for (std::size_t line = 0; line < records_before; ++line) {
            printed_end = whole.out.find('\n', printed_end) + 1;
        }
        ToolRun run = run_tool(folder.path, "dump_weapons", {}, "", "",
                               {"LD_PRELOAD=" FAILING_STDIO, "WEAPONS_FAIL=read:" + std::to_string(call)});
        EXPECT_EQ(run.exit_status, 2) << label;
        EXPECT_EQ(run.err, "dump_weapons: error reading weapon.dat: " + std::string(strerror(EIO)) + "\n") << label;
        EXPECT_TRUE(run.out == whole.out.substr(0, printed_end))
            << label << ": " << std::count(run.out.begin(), run.out.end(), '\n') << " lines printed, not "
            << records_before;
    }
}

// A failure that standard output tells only when it is closed (as NFS may)
// is a failed write like any other.
TEST(FaultInjection, TheCompanionsCheckTheCloseOfStandardOutput)
{
    struct CompanionCase {
        const char* program;
        const char* file;
    };
    for (const CompanionCase& companion : {CompanionCase{"check_weapons", "w.txt"}, {"dump_weapons", "weapon.dat"}}) {
        ScratchFolder folder;
        folder.write("w.txt", "Axe 1 2 3 4 5 6 7 8 9 10 11\n");
        ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
        ToolRun run = run_tool(folder.path, companion.program, {companion.file}, "", "",
                               {"LD_PRELOAD=" FAILING_STDIO, "WEAPONS_FAIL=stdout-close:1"});
        EXPECT_EQ(run.exit_status, 2) << companion.program;
        EXPECT_EQ(run.err, std::string(companion.program) + ": error writing standard output: " + strerror(EIO) + "\n")
            << companion.program;
    }
}

} // namespace
