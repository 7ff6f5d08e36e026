// Every read of w.txt, every write, flush and close of the new weapon.dat
// and the rename that puts it in place fail in turn, under the real
// program, until a run gets through untouched. After each failure the old
// weapon.dat is as it was and the new one is gone; written in place, it
// keeps the whole records of what was read before the failure. The
// companions' close of standard output fails too.
#include "file_byte_source.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string OLD_OUTPUT = "left from an earlier run";
const std::string PROMPT_LINE = "Press C to convert W.txt to weapon.dat\n";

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

struct KindCase {
    const char* kind;
    const char* message;
    unsigned long least_calls; // the run must make at least this many
};

TEST(FaultInjection, EveryFailingCallIsReportedAndLeavesTheTableAlone)
{
    const std::string table = large_table();
    const std::vector<KindCase> kinds{
        {"read", "error reading w.txt", 4},        {"write", "error writing weapon.dat", 3},
        {"flush", "error writing weapon.dat", 1},  {"close", "error writing weapon.dat", 1},
        {"rename", "error writing weapon.dat", 1},
    };
    for (const KindCase& kind : kinds) {
        unsigned long call = 1;
        for (;; ++call) {
            ScratchFolder folder;
            folder.write("w.txt", table);
            folder.write("weapon.dat", OLD_OUTPUT);
            std::string fired = (folder.path / "fired").string();
            ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", "",
                                   {"LD_PRELOAD=" FAILING_STDIO,
                                    "WEAPONS_FAIL=" + std::string(kind.kind) + ":" + std::to_string(call),
                                    "WEAPONS_FAIL_FIRED=" + fired});
            std::string label = std::string(kind.kind) + " call " + std::to_string(call);
            ASSERT_TRUE(run.exited) << label << " died of signal " << run.signal;
            EXPECT_EQ(folder.read("w.txt"), table) << label;
            if (!folder.exists("fired")) {
                EXPECT_EQ(run.exit_status, 0) << label;
                EXPECT_EQ(folder.read("weapon.dat").size() % 73, 0U) << label;
                break;
            }
            EXPECT_EQ(run.exit_status, 1) << label;
            EXPECT_EQ(run.out, PROMPT_LINE + std::string(kind.message) + "\n") << label;
            EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << label;
            EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"fired", "w.txt", "weapon.dat"})) << label;
            ASSERT_LT(call, 100U) << label << ": the failures never stop";
        }
        EXPECT_GT(call, kind.least_calls) << kind.kind;
    }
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
