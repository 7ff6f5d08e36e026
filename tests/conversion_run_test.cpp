// convert_weapons end to end: the real program in a folder of its own.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program's whole output is compared as one string, so a changed prompt breaks nearly every
// test here. The text has no line end, which prompt_then adds.
const std::string PROMPT = "Press C to convert W.txt to weapon.dat";
// Its 24 bytes are no multiple of the 73-byte record, so a stale file can't pass for a converted
// one in the size checks.
const std::string OLD_OUTPUT = "left from an earlier run";
// The first line gives a name and eleven numbers, the second a name and two. Both must yield a
// full record, hence the 2 * 73 = 146 bytes expected of this table.
const std::string TABLE = "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nAxe 7 2\n";

// With an empty message this is the output of a successful or declined run: the prompt line and
// nothing after it.
std::string prompt_then(const std::string& message = "")
{
    std::string out = PROMPT + tool_line_end();
    if (!message.empty()) {
        out += message + tool_line_end();
    }
    return out;
}

std::string fixture(const std::string& name)
{
    std::string bytes = read_file(fs::path(FIXTURE_DIR) / name);
    // An empty table converts to an empty output, so two unreadable fixtures could compare equal.
    // This check makes that a failure; it is an EXPECT because ASSERT can't be used in a function
    // that returns a value.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

ToolRun convert(const ScratchFolder& folder, const std::string& key = "c")
{
    return run_tool(folder.path, "convert_weapons", {}, key);
}

// Declining is no error: a key other than C still ends with status 0 and the same output, so
// weapon.dat alone tells the two outcomes apart.
TEST(ConversionRun, OnlyCOrLowerCaseCConverts)
{
    struct KeyCase {
        const char* label;
        std::string input;
        bool converts;
    };
    // The inputs aim at near misses. 0xC3 is 'C' (0x43) with the top bit added, so code that
    // dropped that bit would convert, and "cx\n" shows that bytes after the first don't matter.
    const std::vector<KeyCase> cases{
        {"C", "C", true},
        {"c", "c", true},
        {"c then more bytes", "cx\n", true},
        {"another letter", "x", false},
        {"Enter", "\n", false},
        {"Escape", "\x1b", false},
        {"Ctrl-C", "\x03", false},
        {"C with the high bit set", "\xC3", false},
    };
    for (const KeyCase& key : cases) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        folder.write("weapon.dat", OLD_OUTPUT);
        ToolRun run = convert(folder, key.input);
        EXPECT_TRUE(run.exited && run.exit_status == 0) << key.label;
        EXPECT_EQ(run.out, prompt_then()) << key.label;
        EXPECT_EQ(run.err, "") << key.label;
        EXPECT_EQ(folder.read("w.txt"), TABLE) << key.label;
        if (key.converts) {
            EXPECT_EQ(folder.read("weapon.dat").size(), 2 * 73U) << key.label;
        } else {
            EXPECT_EQ(folder.read("weapon.dat"), OLD_OUTPUT) << key.label;
        }
    }
}

TEST(ConversionRun, ExampleTableConvertsToTheExpectedBytes)
{
    ScratchFolder folder;
    folder.write("w.txt", fixture(EXAMPLE_TABLE));
    ToolRun run = convert(folder, "C");
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    EXPECT_EQ(run.out, prompt_then());
    // The size checks elsewhere would miss a field at the wrong offset; comparing with a stored
    // file pins every byte.
    EXPECT_EQ(folder.read("weapon.dat"), fixture("example-weapon.dat"));
}

TEST(ConversionRun, EveryLineReadYieldsOneRecord)
{
    struct TableCase {
        const char* label;
        std::string table;
        std::size_t records;
    };
    // Records follow lines, not content. "\n\nA 1\n\n" holds four line feeds and so gives four
    // records, the megabyte line must not be split into several, and 0x1A counts as a last line of
    // its own rather than as the end of the file.
    const std::vector<TableCase> cases{
        {"empty table", "", 0},
        {"last line without line feed", "A 1\nB 2\nC 3", 3},
        {"blank lines", "\n\nA 1\n\n", 4},
        {"a line of a megabyte", "A 1\nB 2 " + std::string(1 << 20, '#') + "\nC 3\n", 3},
        {"0x1A after the last line", "A 1\n\x1A", 2},
    };
    for (const TableCase& table : cases) {
        ScratchFolder folder;
        folder.write("w.txt", table.table);
        ToolRun run = convert(folder);
        EXPECT_TRUE(run.exited && run.exit_status == 0) << table.label;
        // The empty table must still create a file. Its size of 0 alone might not tell an empty
        // file from a missing one.
        ASSERT_TRUE(folder.exists("weapon.dat")) << table.label;
        EXPECT_EQ(folder.read("weapon.dat").size(), table.records * 73) << table.label;
    }
}

// Many output blocks and write-back strides (several megabytes of records):
// every record lands where it belongs, in a new file and on a device alike.
TEST(ConversionRun, ManyBlocksOfRecordsAreWrittenWhole)
{
    constexpr int LINES = 150000;
    constexpr std::size_t NAME_FIELD = 51;
    // The name field takes the first 51 bytes, leaving 22, the room of eleven two-byte numbers.
    constexpr std::size_t RECORD = 73;
    std::string table;
    std::string expected;
    for (int line = 0; line < LINES; ++line) {
        // Built by appending: GCC 12 warns wrongly on some concatenations.
        std::string name = std::string("W").append(std::to_string(line));
        int value = line % 30000;
        table.append(name).append(" ").append(std::to_string(value)).append("\n");
        std::string record(RECORD, '\0');
        // Replacing as many bytes as the name has keeps the record at 73 bytes, with zeros after
        // the name.
        record.replace(0, name.size(), name);
        // Low byte first: 1000 is 0x03E8 and is stored as E8 03.
        record[NAME_FIELD] = static_cast<char>(value & 0xFF);
        record[NAME_FIELD + 1] = static_cast<char>(value >> 8);
        expected += record;
    }
    ScratchFolder folder;
    folder.write("w.txt", table);
    folder.write("weapon.dat", OLD_OUTPUT);
    ToolRun run = convert(folder);
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    // A plain comparison keeps a failure from printing both strings of 10,950,000 bytes, as
    // EXPECT_EQ might.
    EXPECT_TRUE(folder.read("weapon.dat") == expected) << "the records differ";

    // GTEST_SKIP leaves the test at once, so this stands after the regular-file half, which runs
    // everywhere.
    if (std::getenv("WEAPONS_RUNNER") != nullptr || !fs::exists("/dev/null")) {
        GTEST_SKIP() << "links weapon.dat to a POSIX device";
    }
    ScratchFolder device;
    device.write("w.txt", table);
    fs::create_symlink("/dev/null", device.path / "weapon.dat");
    run = convert(device);
    // The device discards what it is given, so the exit status is all there is to check.
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
}

// The last line fills all eleven numbers, putting the carriage return straight after the final
// digit, and the blank line holds nothing but one. The size check keeps two equally wrong outputs
// from passing.
TEST(ConversionRun, CarriageReturnsChangeNothing)
{
    ScratchFolder unix_folder;
    ScratchFolder dos_folder;
    unix_folder.write("w.txt", "A 1 2\nB_c 3\n\nD 4 5 6 7 8 9 10 11 12 13 14\n");
    dos_folder.write("w.txt", "A 1 2\r\nB_c 3\r\n\r\nD 4 5 6 7 8 9 10 11 12 13 14\r\n");
    convert(unix_folder);
    convert(dos_folder);
    EXPECT_EQ(unix_folder.read("weapon.dat").size(), 4 * 73U);
    EXPECT_EQ(unix_folder.read("weapon.dat"), dos_folder.read("weapon.dat"));
}

// One way to make a run fail. set_up fills a fresh folder before the program starts, and message
// is the line expected after the prompt, without its line end.
struct FailureCase {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
    std::string message;
    bool output_left_as_it_was; // else: weapon.dat is whatever the failure left
    bool posix_only;            // relies on a Linux special file
};

TEST(ConversionRun, FailuresAreReportedWithStatusOne)
{
    const std::vector<FailureCase> cases{
        {"missing w.txt", [](const ScratchFolder& f) { f.write("weapon.dat", OLD_OUTPUT); }, "error opening w.txt",
         true, false},
        {"missing w.txt, no weapon.dat", [](const ScratchFolder&) {}, "error opening w.txt", true, false},
        {"w.txt is a directory",
         [](const ScratchFolder& f) {
             // Linux lets a directory be opened for reading and fails on the read, yet the message
             // expected here is the one for opening.
             fs::create_directory(f.path / "w.txt");
             f.write("weapon.dat", OLD_OUTPUT);
         },
         "error opening w.txt", true, false},
        {"weapon.dat is a directory",
         [](const ScratchFolder& f) {
             f.write("w.txt", TABLE);
             fs::create_directory(f.path / "weapon.dat");
         },
         "error opening weapon.dat", true, false},
        {"weapon.dat links to w.txt",
         [](const ScratchFolder& f) {
             f.write("w.txt", TABLE);
             // The target is relative to the link's own folder, so both names reach the table.
             // Truncating weapon.dat would then empty the input.
             fs::create_symlink("w.txt", f.path / "weapon.dat");
         },
         "error opening weapon.dat", true, false},
        {"weapon.dat is a hard link to w.txt",
         [](const ScratchFolder& f) {
             f.write("w.txt", TABLE);
             // Neither name is a link that could be recognised by its type; the two share one
             // file, which must keep its content.
             fs::create_hard_link(f.path / "w.txt", f.path / "weapon.dat");
         },
         "error opening weapon.dat", true, false},
        {"weapon.dat links to a full disk",
         [](const ScratchFolder& f) {
             f.write("w.txt", TABLE);
             // /dev/full opens normally and refuses each write for lack of space, so the failure
             // comes after the opening step.
             fs::create_symlink("/dev/full", f.path / "weapon.dat");
         },
         "error writing weapon.dat", false, true},
        {"w.txt cannot be read",
         [](const ScratchFolder& f) {
             // This opens, but reading at offset 0 fails because no memory is mapped there, which
             // gives a read error rather than an open error.
             fs::create_symlink("/proc/self/mem", f.path / "w.txt");
             f.write("weapon.dat", OLD_OUTPUT);
         },
         "error reading w.txt", false, true},
    };
    bool emulated = std::getenv("WEAPONS_RUNNER") != nullptr;
    for (const FailureCase& failure : cases) {
        if (failure.posix_only && emulated) {
            continue;
        }
        ScratchFolder folder;
        failure.set_up(folder);
        // The symlink test comes first because is_regular_file follows links and /proc/self/mem
        // counts as regular; the test would otherwise read its own memory. An empty string means
        // there is no table to compare.
        std::string table_before = folder.exists("w.txt") && !fs::is_symlink(folder.path / "w.txt") &&
                                           fs::is_regular_file(folder.path / "w.txt")
                                       ? folder.read("w.txt")
                                       : "";
        bool had_output = folder.exists("weapon.dat");
        // Only regular files are read: /dev/full would supply zero bytes without end. A link to
        // w.txt passes, so there the saved text is the table itself.
        std::string output_before =
            had_output && fs::is_regular_file(folder.path / "weapon.dat") ? folder.read("weapon.dat") : "";
        ToolRun run = convert(folder);
        EXPECT_TRUE(run.exited && run.exit_status == 1) << failure.label;
        EXPECT_EQ(run.out, prompt_then(failure.message)) << failure.label;
        EXPECT_EQ(run.err, "") << failure.label;
        if (!table_before.empty()) {
            EXPECT_EQ(folder.read("w.txt"), table_before) << failure.label;
        }
        if (failure.output_left_as_it_was) {
            // Where weapon.dat was absent before the run, this also demands that the failure
            // didn't create it.
            EXPECT_EQ(folder.exists("weapon.dat"), had_output) << failure.label;
            if (had_output && fs::is_regular_file(folder.path / "weapon.dat")) {
                EXPECT_EQ(folder.read("weapon.dat"), output_before) << failure.label;
            }
        }
    }
}

TEST(ConversionRun, PromptThatCannotBeWrittenEndsTheRunUntouched)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "needs /dev/full";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    // The key given would convert, so the missing weapon.dat shows that a failed prompt stops the
    // run before any output is opened.
    ToolRun run = run_tool(folder.path, "convert_weapons", {}, "c", "/dev/full");
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    EXPECT_FALSE(folder.exists("weapon.dat"));
}

TEST(ConversionRun, PromptIntoAClosedPipeIsAFailureNotASignal)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "runs the program directly";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Closed before the fork, so neither process holds a reading end and the child's first write
    // finds a broken pipe.
    close(ends[0]);
    std::string program = tool_path("convert_weapons");
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        if (chdir(folder.path.c_str()) != 0) {
            // 127 can't be mistaken for the expected status 1, so a failed launch fails the test.
            // _exit also keeps the child from flushing the test program's buffers or running its
            // exit handlers.
            _exit(127);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // A broken pipe raises SIGPIPE, which by default kills the process; WIFEXITED would then be
    // false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_FALSE(folder.exists("weapon.dat"));
}

// No key at all, from an empty standard input too: a script that forgot
// the key is told.
TEST(ConversionRun, KeyThatCannotBeReadIsAFailure)
{
    struct InputCase {
        const char* label;
        RunOptions options;
        bool posix_only; // sets up POSIX descriptors
    };
    RunOptions directory;
    // A directory can be opened as standard input, but reading from it fails, unlike the first
    // case, where the input simply ends.
    directory.input_path = "/";
    RunOptions closed;
    closed.input_closed = true;
    bool emulated = std::getenv("WEAPONS_RUNNER") != nullptr;
    for (const InputCase& input :
         {InputCase{"no byte at all", RunOptions{}, false}, InputCase{"a directory", directory, true},
          InputCase{"a closed descriptor", closed, true}}) {
        if (input.posix_only && emulated) {
            continue;
        }
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        folder.write("weapon.dat", OLD_OUTPUT);
        ToolRun run = run_tool(folder.path, "convert_weapons", {}, "", input.options);
        // Status 1 sets a missing key apart from a wrong one, which ends with 0.
        EXPECT_TRUE(run.exited && run.exit_status == 1) << input.label;
        EXPECT_EQ(run.out, prompt_then("error reading the key")) << input.label;
        EXPECT_EQ(folder.read("weapon.dat"), OLD_OUTPUT) << input.label;
    }
}

TEST(ConversionRun, ArgumentsAreIgnored)
{
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    // Neither argument has an effect: no help text follows the prompt, and the two records come
    // from w.txt though another table is named.
    ToolRun run = run_tool(folder.path, "convert_weapons", {"--help", "other.txt"}, "c");
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    EXPECT_EQ(run.out, prompt_then());
    EXPECT_EQ(folder.read("weapon.dat").size(), 2 * 73U);
}

} // namespace
