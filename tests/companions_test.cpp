// check_weapons and dump_weapons end to end, and the round trip through
// convert_weapons.
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Text as the programs print it on this platform.
std::string as_printed(const std::string& text)
{
    std::string printed;
    for (char byte : text) {
        if (byte == '\n') {
            printed += tool_line_end();
        } else {
            printed += byte;
        }
    }
    return printed;
}

const fs::path CHECK_FIXTURES = fs::path(FIXTURE_DIR) / "check";

TEST(CheckWeapons, ReportsEveryProblemOfTheFixtureWithItsLine)
{
    ScratchFolder folder;
    folder.write("problems.txt", read_file(CHECK_FIXTURES / "problems.txt"));
    ToolRun run = run_tool(folder.path, "check_weapons", {"problems.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    EXPECT_EQ(run.out, as_printed(read_file(CHECK_FIXTURES / "problems.expected")));
    EXPECT_EQ(run.err, "");
}

TEST(CheckWeapons, CleanTableOfTheDefaultName)
{
    ScratchFolder folder;
    folder.write("w.txt", read_file(CHECK_FIXTURES / "clean.txt"));
    ToolRun run = run_tool(folder.path, "check_weapons", {}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    EXPECT_EQ(run.out, as_printed("w.txt: 2 lines, 0 problems\n"));
}

TEST(CheckWeapons, SameLinesAsTheConverter)
{
    ScratchFolder folder;
    folder.write("w.txt", std::string("A 1\n") + std::string(300000, 'x') + " 1 2\n\x1A");
    ToolRun check = run_tool(folder.path, "check_weapons", {}, "");
    ToolRun convert = run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_EQ(check.out.substr(check.out.rfind("w.txt: ")), as_printed("w.txt: 3 lines, 5 problems\n"));
    EXPECT_EQ(folder.read("weapon.dat").size(), 3 * RECORD_SIZE);
}

struct CommandCase {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    bool usage_on_out;
    bool message_on_err;
};

TEST(Companions, CommandLine)
{
    const std::vector<CommandCase> cases{
        {"-h", {"-h"}, 0, true, false},
        {"--help", {"--help"}, 0, true, false},
        {"unknown option", {"--verbose"}, 2, false, true},
        {"second file", {"a", "b"}, 2, false, true},
        {"missing file", {"absent"}, 2, false, true},
        {"directory", {"."}, 2, false, true},
        {"-- before a file named like an option", {"--", "-h"}, 2, false, true},
    };
    for (const char* program : {"check_weapons", "dump_weapons"}) {
        for (const CommandCase& command : cases) {
            ScratchFolder folder;
            ToolRun run = run_tool(folder.path, program, command.arguments, "");
            std::string label = std::string(program) + " " + command.label;
            EXPECT_TRUE(run.exited && run.exit_status == command.status) << label;
            EXPECT_EQ(run.out.rfind("usage: " + std::string(program), 0) == 0, command.usage_on_out) << label;
            EXPECT_EQ(!run.err.empty(), command.message_on_err) << label;
        }
    }
}

// The names and values of each record, without the bytes behind each name.
std::vector<std::string> meaning_of(const std::string& records)
{
    std::vector<std::string> meanings;
    for (std::size_t at = 0; at + RECORD_SIZE <= records.size(); at += RECORD_SIZE) {
        const char* record = records.data() + at;
        std::string name(record, strnlen(record, NAME_FIELD_SIZE));
        meanings.push_back(name + '\0' + std::string(record + NAME_FIELD_SIZE, VALUE_COUNT * VALUE_SIZE));
    }
    return meanings;
}

void expect_round_trip(const std::string& table, const char* label)
{
    ScratchFolder folder;
    folder.write("w.txt", table);
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0) << label;
    std::string first = folder.read("weapon.dat");

    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "", (folder.path / "dumped.txt").string());
    EXPECT_TRUE(dump.exited && dump.exit_status == 0) << label << dump.err;
    fs::rename(folder.path / "dumped.txt", folder.path / "w.txt");
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0) << label;
    std::string second = folder.read("weapon.dat");

    EXPECT_EQ(first.size(), second.size()) << label;
    EXPECT_TRUE(meaning_of(first) == meaning_of(second)) << label;
}

TEST(DumpWeapons, RoundTripOfTheExampleTable)
{
    expect_round_trip(read_file(EXAMPLE_TABLE), "example");
}

TEST(DumpWeapons, RoundTripOfALargeGeneratedTable)
{
    std::mt19937 random(20261222);
    const std::vector<std::string> words{"Iron", "sword", "of", "the", "North", "Bow", "\xC4pfel", "x", "Greatest"};
    std::string table;
    for (int line = 0; line < 100000; ++line) {
        int word_count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < word_count; ++i) {
            if (i > 0) {
                table += '_';
            }
            table += words[random() % words.size()];
        }
        for (std::size_t v = 0; v < VALUE_COUNT; ++v) {
            table += ' ';
            table += std::to_string(static_cast<int>(random() % 65536) - 32768);
        }
        table += "\n";
    }
    expect_round_trip(table, "generated");
}

TEST(DumpWeapons, PrintsTheLayoutOfW_txt)
{
    ScratchFolder folder;
    folder.write("w.txt", "Long_sword 9 3 1 35 4 0 0 0 300 -32768 32767\n");
    run_tool(folder.path, "convert_weapons", {}, "c");
    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
    EXPECT_EQ(dump.out, as_printed("Long_sword                9      3      1     35      4      0      0      0    "
                                   "300 -32768  32767\n"));
}

struct RefusalCase {
    const char* label;
    std::string name_field; // the name's bytes; the rest of the 51 are zero
    std::string printed_name;
    std::string why;
};

std::string record_named(const std::string& name_field)
{
    std::string record(RECORD_SIZE, '\0');
    record.replace(0, name_field.size(), name_field);
    record[NAME_FIELD_SIZE] = 7; // value 1 is 7, the rest 0
    return record;
}

TEST(DumpWeapons, RefusesWhatCannotRoundTrip)
{
    const std::vector<RefusalCase> cases{
        {"no zero byte", std::string(NAME_FIELD_SIZE, 'a'), std::string(NAME_FIELD_SIZE, 'a'), "no zero byte"},
        {"empty name", "", "\\x00", "empty"},
        {"underscore", "Long_sword", "Long\\x5Fsword", "underscore"},
        {"control byte", "Bell\x07", "Bell\\x07", "control byte"},
        {"tab", "Two\twords", "Two\\x09words", "white space"},
    };
    for (const RefusalCase& refusal : cases) {
        ScratchFolder folder;
        folder.write("weapon.dat", record_named("Axe") + record_named(refusal.name_field));
        ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == 1) << refusal.label;
        std::string second_line = dump.out.substr(dump.out.find(tool_line_end()) + tool_line_end().size());
        EXPECT_EQ(second_line.substr(0, refusal.printed_name.size()), refusal.printed_name) << refusal.label;
        EXPECT_EQ(dump.err.rfind("weapon.dat: record 2: ", 0), 0U) << refusal.label << ": " << dump.err;
        EXPECT_NE(dump.err.find(refusal.why), std::string::npos) << refusal.label << ": " << dump.err;
    }
}

TEST(DumpWeapons, ReportsATrailingPartRecordAfterTheWholeOnes)
{
    ScratchFolder folder;
    folder.write("weapon.dat", record_named("Axe") + record_named("Bow").substr(0, 30));
    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
    EXPECT_TRUE(dump.exited && dump.exit_status == 1);
    EXPECT_EQ(dump.out.rfind("Axe ", 0), 0U);
    EXPECT_EQ(dump.err, as_printed("weapon.dat: record 2: only 30 of 73 bytes; the file ends inside it\n"));
}

} // namespace
