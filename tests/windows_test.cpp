// What only the Windows build does, run under Wine (the mingw-e2e test
// preset, whose environment gives Wine a UTF-8 locale): names in any
// script, a hard stop, Ctrl-C, a console of its own, a file that another
// program holds. Wine shows neither a real window's close event nor
// Ctrl-Break, so those two are not tried here.
#include "piped_run.h"
#include "tmux_pane.h"
#include "tool_run.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string PROMPT = "Press C to convert W.txt to weapon.dat";
const std::string CLOSE_PROMPT = "Press any key to close this window";
const std::string OLD_OUTPUT = "left from an earlier run";
const std::string TABLE = "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2\n";
constexpr std::size_t TABLE_RECORDS = 2;
// Folder names outside any ANSI code page, in three scripts.
const std::vector<std::string> FOLDER_NAMES = {"оружие", "武器", "🗡 mod"};

bool under_wine()
{
    return std::getenv("WEAPONS_RUNNER") != nullptr;
}

// The program that runs the Windows build: Wine.
std::string wine()
{
    const char* runner = std::getenv("WEAPONS_RUNNER");
    return runner != nullptr ? runner : "wine";
}

std::string lines(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts) {
        out += text + tool_line_end();
    }
    return out;
}

ino_t file_id(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

TEST(WindowsNames, ConversionInAFolderOfAnyNameReplacesWeaponDat)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    for (const std::string& name : FOLDER_NAMES) {
        ScratchFolder scratch;
        fs::path folder = scratch.path / name;
        fs::create_directory(folder);
        std::FILE* table = std::fopen((folder / "w.txt").c_str(), "wb");
        ASSERT_NE(table, nullptr);
        std::fputs(TABLE.c_str(), table);
        std::fclose(table);
        std::FILE* old_file = std::fopen((folder / "weapon.dat").c_str(), "wb");
        std::fputs(OLD_OUTPUT.c_str(), old_file);
        std::fclose(old_file);
        ino_t old_id = file_id(folder / "weapon.dat");
        // The old file as it stays until the swap, whatever happens to its name.
        int old_bytes = open((folder / "weapon.dat").c_str(), O_RDONLY);

        ToolRun run = run_tool(folder, "convert_weapons", {}, "c");
        EXPECT_TRUE(run.exited && run.exit_status == 0) << name << ": " << run.exit_status;
        EXPECT_EQ(run.out, lines({PROMPT})) << name;
        EXPECT_EQ(read_file(folder / "weapon.dat").size(), TABLE_RECORDS * 73) << name;
        EXPECT_NE(file_id(folder / "weapon.dat"), old_id) << name << ": written in place";
        std::string kept(OLD_OUTPUT.size() + 1, '\0');
        kept.resize(static_cast<std::size_t>(pread(old_bytes, kept.data(), kept.size(), 0)));
        close(old_bytes);
        EXPECT_EQ(kept, OLD_OUTPUT) << name << ": the old file was changed";
        EXPECT_EQ(folder_listing(folder), (std::vector<std::string>{"w.txt", "weapon.dat"})) << name;
    }
}

TEST(WindowsNames, CompanionsOpenFilesOfAnyName)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
    fs::rename(folder.path / "w.txt", folder.path / (FOLDER_NAMES[0] + ".txt"));
    fs::rename(folder.path / "weapon.dat", folder.path / (FOLDER_NAMES[2] + ".dat"));

    const std::string table_name = FOLDER_NAMES[0] + ".txt";
    ToolRun check = run_tool(folder.path, "check_weapons", {table_name}, "");
    EXPECT_TRUE(check.exited && check.exit_status == 1) << check.exit_status << "\n" << check.err;
    EXPECT_NE(check.out.find(table_name + ":2: "), std::string::npos) << check.out;

    ToolRun dump = run_tool(folder.path, "dump_weapons", {FOLDER_NAMES[2] + ".dat"}, "");
    EXPECT_TRUE(dump.exited && dump.exit_status == 0) << dump.exit_status << "\n" << dump.err;
    EXPECT_EQ(dump.out.rfind("Long_sword ", 0), 0U) << dump.out;
}

TEST(WindowsNames, TheTableGoesToASheetAndBackUnderAnyName)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    ScratchFolder scratch;
    fs::path folder = scratch.path / FOLDER_NAMES[0];
    fs::create_directory(folder);
    std::FILE* table = std::fopen((folder / "w.txt").c_str(), "wb");
    ASSERT_NE(table, nullptr);
    std::fputs("Épée_longue 9 3 1 35 4 0 0 0 300 -32768 32767\nМеч 7 2\n", table);
    std::fclose(table);
    ASSERT_EQ(run_tool(folder, "convert_weapons", {}, "c").exit_status, 0);
    const std::string records = read_file(folder / "weapon.dat");
    fs::rename(folder / "weapon.dat", folder / "оружие.dat");

    const std::string sheet = FOLDER_NAMES[0] + ".csv";
    ToolRun dump = run_tool(folder, "dump_weapons", {"--csv", "-o", sheet, "оружие.dat"}, "");
    EXPECT_TRUE(dump.exited && dump.exit_status == 0) << dump.exit_status << "\n" << dump.err;
    ToolRun import = run_tool(folder, "import_weapons", {sheet}, "");
    EXPECT_TRUE(import.exited && import.exit_status == 0) << import.exit_status << "\n" << import.err;
    EXPECT_EQ(import.err, lines({sheet + ":1: header row, not a weapon"}));
    ASSERT_EQ(run_tool(folder, "convert_weapons", {}, "c").exit_status, 0);
    EXPECT_EQ(read_file(folder / "weapon.dat"), records);

    // Excel's "Unicode text": UTF-16 with its mark, tabs between the cells.
    std::string units = "\xFF\xFE";
    for (char byte : std::string("Axe\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n")) {
        units += byte;
        units += '\0';
    }
    std::FILE* unicode = std::fopen((folder / "таблица.txt").c_str(), "wb");
    ASSERT_NE(unicode, nullptr);
    std::fwrite(units.data(), 1, units.size(), unicode);
    std::fclose(unicode);
    ToolRun from_unicode = run_tool(folder, "import_weapons", {"-o", "из таблицы.txt", "таблица.txt"}, "");
    EXPECT_TRUE(from_unicode.exited && from_unicode.exit_status == 0) << from_unicode.err;
    EXPECT_EQ(read_file(folder / "из таблицы.txt").rfind("Axe                       1      2", 0), 0U);
}

TEST(WindowsNames, ModsAreComparedAndMergedUnderAnyName)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    ScratchFolder scratch;
    fs::path folder = scratch.path / FOLDER_NAMES[0];
    fs::create_directory(folder);
    auto write = [&](const std::string& name, const std::string& text) {
        std::FILE* file = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    };
    write("w.txt", "Меч 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2 0 25 3 0 0 0 140 1 0\n");
    ASSERT_EQ(run_tool(folder, "convert_weapons", {}, "c").exit_status, 0);
    fs::rename(folder / "weapon.dat", folder / "игра.dat");
    write("мод.txt", "Меч 9 3 2 35 4 0 0 0 300 2 0\nAxe 7 2 0 25 3 0 0 0 140 1 0\n");
    write("другой мод.txt", "Меч 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2 0 25 3 0 0 0 150 1 0\n");

    ToolRun diff = run_tool(folder, "diff_weapons", {"игра.dat", "мод.txt"}, "");
    EXPECT_TRUE(diff.exited && diff.exit_status == 1) << diff.exit_status << "\n" << diff.err;
    EXPECT_EQ(diff.out, lines({"record 1 (Меч): value 3: 1 -> 2"}));

    ToolRun merge = run_tool(folder, "merge_weapons", {"-o", "игра.dat", "игра.dat", "мод.txt", "другой мод.txt"}, "");
    EXPECT_TRUE(merge.exited && merge.exit_status == 0) << merge.exit_status << "\n" << merge.err;
    EXPECT_EQ(merge.out, lines({"мод.txt: 1 field changed: 1 taken", "другой мод.txt: 1 field changed: 1 taken",
                                "игра.dat: 2 records written"}));
    write("expected.txt", "Меч 9 3 2 35 4 0 0 0 300 2 0\nAxe 7 2 0 25 3 0 0 0 150 1 0\n");
    ToolRun same = run_tool(folder, "diff_weapons", {"expected.txt", "игра.dat"}, "");
    EXPECT_TRUE(same.exited && same.exit_status == 0) << same.out;
    EXPECT_EQ(folder_listing(folder),
              (std::vector<std::string>{"expected.txt", "w.txt", "другой мод.txt", "игра.dat", "мод.txt"}));
}

TEST(WindowsNames, SlashQuestionMarkIsHelpOnWindowsOnly)
{
    ScratchFolder folder;
    for (const char* program : {"check_weapons", "dump_weapons", "import_weapons", "diff_weapons", "merge_weapons"}) {
        std::vector<std::string> arguments{"/?"};
        // The programs of several tables take "/?" as a table among them.
        if (std::string(program) == "diff_weapons") {
            arguments.emplace_back("w.txt");
        } else if (std::string(program) == "merge_weapons") {
            arguments = {"-o", "out.dat", "/?", "w.txt"};
        }
        ToolRun run = run_tool(folder.path, program, arguments, "");
        if (under_wine()) {
            EXPECT_TRUE(run.exited && run.exit_status == 0) << program << ": " << run.exit_status;
            EXPECT_EQ(run.out.rfind(std::string("usage: ") + program + " ", 0), 0U) << program << ": " << run.out;
        } else {
            // A file name, as any other word.
            EXPECT_TRUE(run.exited && run.exit_status == 2) << program << ": " << run.exit_status;
            EXPECT_NE(run.err.find("cannot open /?"), std::string::npos) << program << ": " << run.err;
        }
    }
}

TEST(LongPaths, FolderPathTooLongToStartInIsToldAndFilesThereOpenByTheirFullPath)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    ScratchFolder scratch;
    // Well past MAX_PATH as Wine names it (Z: and the Linux path), in
    // folders of a length any file system takes.
    fs::path folder = scratch.path;
    while (windows_path(folder.string()).size() < 300) {
        folder /= std::string(100, 'f');
    }
    fs::create_directories(folder);
    std::FILE* table = std::fopen((folder / "w.txt").c_str(), "wb");
    ASSERT_NE(table, nullptr);
    std::fputs(TABLE.c_str(), table);
    std::fclose(table);

    // Wine starts a program in such a folder in the Windows folder instead.
    ToolRun run = run_tool(folder, "convert_weapons", {}, "c");
    EXPECT_TRUE(run.exited && run.exit_status == 1) << run.exit_status;
    EXPECT_EQ(run.out, lines({PROMPT, "error opening w.txt: the folder's path is too long"}));
    EXPECT_EQ(folder_listing(folder), (std::vector<std::string>{"w.txt"}));

    ToolRun check = run_tool(scratch.path, "check_weapons", {windows_path((folder / "w.txt").string())}, "");
    EXPECT_TRUE(check.exited && check.exit_status == 1) << check.exit_status << "\n" << check.err;
    EXPECT_NE(check.out.find("w.txt:2: "), std::string::npos) << check.out;
}

struct StopCase {
    const char* label;
    int signal_number;
    bool exits;      // by a status, after its handler; else killed
    int exit_status; // as a Linux shell sees it
};

TEST(HardStop, NothingIsLeftBesideWeaponDat)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    std::string table;
    for (int line = 0; table.size() < std::size_t{300} * 1024; ++line) {
        table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    const std::vector<std::string> clean{"key", "w.txt", "weapon.dat"};
    // Ctrl-C: Wine raises the console's event on SIGINT. Killed: as
    // Task Manager ends a process, with no chance to clean up.
    const std::vector<StopCase> cases{
        {"Ctrl-C", SIGINT, true, 0xC000013A & 0xFF},
        {"killed", SIGKILL, false, 0},
    };
    for (const StopCase& stop : cases) {
        ScratchFolder folder;
        folder.write("weapon.dat", OLD_OUTPUT);
        PipedRun run(folder.path, {});
        ASSERT_TRUE(wait_for([&] { return folder_listing(folder.path).size() > clean.size(); })) << stop.label;
        ASSERT_TRUE(run.feed(table)) << stop.label;
        kill(run.child, stop.signal_number);
        int status = 0;
        waitpid(run.child, &status, 0);
        run.child = -1;
        if (stop.exits) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == stop.exit_status)
                << stop.label << ": wait status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status)) << stop.label << ": wait status " << status;
        }
        // Wine's server closes the process's handles once it has gone.
        EXPECT_TRUE(wait_for([&] { return folder_listing(folder.path) == clean; })) << stop.label;
        EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << stop.label;
    }
}

// Far longer than Wine's server takes to close an ended process's
// handles, and short enough that a sweep with files left fails soon.
constexpr auto HANDLES_CLOSED_DEADLINE = std::chrono::seconds(5);

// How a stop at one moment near the end of a run ended.
struct SweptStop {
    bool exited;     // by a status; else killed
    int exit_status; // as a Linux shell sees it, when exited
    std::string weapon_dat;
    // What is beside weapon.dat once Wine has closed the run's handles,
    // and the bytes of the first such file.
    std::vector<std::string> left;
    std::string left_bytes;
};

// A run of `table` stopped by `signal_number` `delay` after the table's
// end reached it: the moments from the last read, through the flush, the
// mark cleared and the rename, to the process's end.
SweptStop stop_near_the_end(const std::string& table, int signal_number, std::chrono::microseconds delay)
{
    ScratchFolder folder;
    folder.write("weapon.dat", OLD_OUTPUT);
    const std::vector<std::string> clean{"key", "w.txt", "weapon.dat"};
    PipedRun run(folder.path, {});
    SweptStop stop{};
    if (!wait_for([&] { return folder_listing(folder.path).size() > clean.size(); }) || !run.feed(table)) {
        ADD_FAILURE() << "the run never made its new file";
        return stop;
    }
    close(run.table);
    run.table = -1;
    // The moment swept, not a wait for a state: the stop is to come at
    // every moment of the end in turn.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + delay);
    kill(run.child, signal_number);
    int status = 0;
    waitpid(run.child, &status, 0);
    run.child = -1;
    stop.exited = WIFEXITED(status);
    stop.exit_status = WEXITSTATUS(status);
    // Wine's server closes the process's handles once it has gone; a new
    // file still marked for deletion goes then, within moments.
    auto deadline = std::chrono::steady_clock::now() + HANDLES_CLOSED_DEADLINE;
    while (folder_listing(folder.path) != clean && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(WAIT_POLL_INTERVAL);
    }
    for (const std::string& name : folder_listing(folder.path)) {
        if (name != "key" && name != "w.txt" && name != "weapon.dat") {
            stop.left.push_back(name);
        }
    }
    if (!stop.left.empty()) {
        stop.left_bytes = folder.read(stop.left[0]);
    }
    stop.weapon_dat = folder.read("weapon.dat");
    return stop;
}

// A stop swept across the end of a run: every stop leaves weapon.dat the
// old table or the whole new one, and Ctrl-C a status that says which and
// nothing beside it. A kill in the one instant between clearing the new
// file's mark and the rename leaves the whole new table beside the old
// one; Wine makes that instant a round trip to its server long, so some
// sweeps meet it, and the count is shown.
TEST(HardStop, StopSweptAcrossTheEndLeavesOneTableAndAStatusThatSaysWhich)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    std::string table;
    for (int line = 0; line < 200; ++line) {
        table += "Weapon_" + std::to_string(line) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    std::string new_table;
    {
        ScratchFolder folder;
        folder.write("w.txt", table);
        ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
        new_table = folder.read("weapon.dat");
    }
    // Under Wine the end takes a millisecond or two after the last read:
    // swept closely over its first milliseconds, then more widely up to
    // 50 ms, past which even a loaded machine's run has ended of itself.
    std::vector<std::chrono::microseconds> delays;
    for (std::chrono::microseconds delay{0}; delay < std::chrono::milliseconds(4);
         delay += std::chrono::microseconds(50)) {
        delays.push_back(delay);
    }
    for (std::chrono::milliseconds delay{4}; delay <= std::chrono::milliseconds(50);
         delay += std::chrono::milliseconds(4)) {
        delays.emplace_back(delay);
    }
    const std::vector<StopCase> cases{
        {"Ctrl-C", SIGINT, true, 0xC000013A & 0xFF},
        {"killed", SIGKILL, false, 0},
    };
    for (const StopCase& kind : cases) {
        int kept_old = 0;
        int placed = 0;
        int in_the_instant = 0;
        for (std::chrono::microseconds delay : delays) {
            std::string label = std::string(kind.label) + " " + std::to_string(delay.count()) + " us after the end";
            SweptStop stop = stop_near_the_end(table, kind.signal_number, delay);
            bool is_new = stop.weapon_dat == new_table;
            EXPECT_TRUE(is_new || stop.weapon_dat == OLD_OUTPUT) << label << ": " << stop.weapon_dat.size() << " bytes";
            (is_new ? placed : kept_old) += 1;
            if (stop.exited) {
                // The status says what weapon.dat holds.
                EXPECT_EQ(stop.exit_status, is_new ? 0 : kind.exit_status) << label;
            } else {
                EXPECT_FALSE(kind.exits) << label << ": killed by the signal";
            }
            if (stop.left.empty()) {
                continue;
            }
            bool instant = !kind.exits && !is_new && stop.left.size() == 1 &&
                           stop.left[0].rfind(".weapon.dat-", 0) == 0 && stop.left_bytes == new_table;
            EXPECT_TRUE(instant) << label << ": " << stop.left[0] << " (" << stop.left_bytes.size()
                                 << " bytes) is left beside weapon.dat";
            in_the_instant += instant ? 1 : 0;
        }
        std::printf("%s: %d trials kept the old table, %d placed the new one; %d met the instant before the rename\n",
                    kind.label, kept_old, placed, in_the_instant);
    }
}

TEST(HeldFile, WeaponDatThatAnotherProgramHoldsFailsAtOnce)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    for (const char* sharing : {"none", "read-write"}) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        folder.write("weapon.dat", OLD_OUTPUT);
        ToolRun run = run_tool(folder.path, "hold_open", {sharing, "weapon.dat", "convert_weapons.exe"}, "c");
        EXPECT_TRUE(run.exited && run.exit_status == 1) << sharing << ": " << run.exit_status;
        EXPECT_EQ(run.out,
                  lines({PROMPT, "error opening weapon.dat: another program has it open (is the game running?)"}))
            << sharing;
        EXPECT_TRUE(folder.read("weapon.dat") == OLD_OUTPUT) << sharing;
        EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.txt", "weapon.dat"})) << sharing;
    }
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(OwnConsole, WaitsForAKeyAfterAMessageUnlessACommandPromptStays)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    if (!tmux_available()) {
        GTEST_SKIP() << "needs tmux";
    }
    ScratchFolder folder; // no w.txt: an error to read
    std::string program = tool_path("convert_weapons");
    // Started alone, as a double-click starts it, the program has the
    // console to itself; from cmd it shares cmd's, which stays.
    TmuxPane pane(folder, wine() + " " + shell_quoted(program) + "; echo $? > alone; " + wine() + " cmd /c " +
                              shell_quoted(windows_path(program)) + "; echo $? > from-cmd");
    ASSERT_TRUE(wait_for([&] { return pane.screen().find(PROMPT) != std::string::npos; }));
    pane.press("c");
    ASSERT_TRUE(wait_for([&] { return pane.screen().find(CLOSE_PROMPT) != std::string::npos; })) << pane.screen();
    EXPECT_NE(pane.screen().find("error opening w.txt"), std::string::npos) << pane.screen();
    EXPECT_FALSE(folder.exists("alone")) << "ended without waiting";
    pane.press("C-c"); // a key like any other here
    ASSERT_TRUE(wait_for([&] { return folder.exists("alone"); }));
    ASSERT_TRUE(wait_for([&] { return folder.read("alone") == "1\n"; })) << folder.read("alone");

    ASSERT_TRUE(wait_for([&] { return count_of(pane.screen(), PROMPT) == 2; })) << pane.screen();
    pane.press("c");
    ASSERT_TRUE(wait_for([&] { return folder.exists("from-cmd"); })) << pane.screen();
    ASSERT_TRUE(wait_for([&] { return folder.read("from-cmd") == "1\n"; })) << folder.read("from-cmd");
    EXPECT_EQ(count_of(pane.screen(), CLOSE_PROMPT), 1U) << pane.screen();
}

TEST(OwnConsole, CompanionReportShowsEveryNameOnAnyCodePageAndWaits)
{
    if (!under_wine()) {
        GTEST_SKIP() << "runs the Windows build under Wine";
    }
    if (!tmux_available()) {
        GTEST_SKIP() << "needs tmux";
    }
    ScratchFolder folder;
    const std::string table_name = FOLDER_NAMES[1] + ".txt";
    folder.write(table_name, "Axe 7 2\n");
    std::string program = tool_path("check_weapons");
    // Code page 437 has no Chinese: only UTF-16 gets the name there whole.
    TmuxPane pane(folder, wine() + " cmd /c " +
                              shell_quoted("chcp 437 >nul & " + windows_path(program) + " " + table_name) +
                              "; echo $? > from-cmd; " + wine() + " " + shell_quoted(program) + " " + table_name +
                              "; echo $? > alone");
    ASSERT_TRUE(wait_for([&] { return folder.exists("from-cmd"); })) << pane.screen();
    EXPECT_EQ(folder.read("from-cmd"), "1\n");
    ASSERT_TRUE(wait_for([&] { return pane.screen().find(CLOSE_PROMPT) != std::string::npos; })) << pane.screen();
    EXPECT_EQ(count_of(pane.screen(), table_name + ":1: "), 2U) << pane.screen();
    EXPECT_FALSE(folder.exists("alone")) << "ended without waiting";
    pane.press("x");
    ASSERT_TRUE(wait_for([&] { return folder.exists("alone"); }));
    ASSERT_TRUE(wait_for([&] { return folder.read("alone") == "1\n"; })) << folder.read("alone");
}

} // namespace
