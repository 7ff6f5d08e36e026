// Every read of w.txt, every write, flush and close of the new weapon.dat
// and the rename that puts it in place fail in turn, under the real
// program, until a run gets through untouched. After each failure the old
// weapon.dat is as it was and the new one is gone.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string OLD_OUTPUT = "left from an earlier run";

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
            EXPECT_EQ(run.out, "Press C to convert W.txt to weapon.dat\n" + std::string(kind.message) + "\n") << label;
            EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << label;
            EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"fired", "w.txt", "weapon.dat"})) << label;
            ASSERT_LT(call, 100U) << label << ": the failures never stop";
        }
        EXPECT_GT(call, kind.least_calls) << kind.kind;
    }
}

} // namespace
