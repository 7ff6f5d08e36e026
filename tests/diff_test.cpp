// diff_weapons end to end: what it tells of two tables, and its statuses.
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs diff_weapons on tables written into a scratch folder and checks its exit status, standard
// output and standard error. The statuses expected are 0 for no difference, 1 for differences and
// 2 for a run that could not be done, such as one with a missing table. Tables are text lines or
// binary records from `stored_record`, so either form can be compared with the other. Some tests
// also run convert_weapons or check_weapons on the same text, and demand that diff_weapons agrees
// on the records read or on the number of lines that would not convert as written.
const fs::path DIFF_FIXTURES = fs::path(FIXTURE_DIR) / "diff";

// A weapon.dat record: `name_field` at the start of the name field, then
// the values.
std::string stored_record(const std::string& name_field, const std::vector<int>& values)
{
    // Zero filled, so a short name is padded with zeros and values not given stay 0. A name longer
    // than NAME_FIELD_SIZE would run into the bytes that the values then overwrite.
    std::string record(RECORD_SIZE, '\0');
    // As many bytes go out as come in, so the record keeps its size, and a zero inside
    // `name_field` is copied like any other byte.
    record.replace(0, name_field.size(), name_field);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Two bytes a value, low byte first, negatives in two's complement: -31073 has the low 16
        // bits 0x869F and is stored as 9F 86.
        auto bits = static_cast<unsigned>(values[i]);
        record[NAME_FIELD_SIZE + 2 * i] = static_cast<char>(bits & 0xFFU);
        record[NAME_FIELD_SIZE + 2 * i + 1] = static_cast<char>((bits >> 8U) & 0xFFU);
    }
    return record;
}

// A table of `count` distinct weapons, from `first`.
std::string numbered_table(int first, int count)
{
    std::string table;
    for (int weapon = first; weapon < first + count; ++weapon) {
        // The name is what makes a weapon distinct: 5000 and 6000 both end in the value 0.
        table += "Weapon_" + std::to_string(weapon) + " 1 2 3 4 5 6 7 8 9 10 " + std::to_string(weapon % 1000) + "\n";
    }
    return table;
}

} // namespace

TEST(DiffWeapons, TellsEachFixturesDifferences)
{
    // Each name stands for three fixture files, .old.txt, .new.txt and .expected. The loop demands
    // status 1, so a pair without differences does not belong in this list.
    const char* cases[] = {"one-value",      "renamed",           "added",        "removed", "inserted",
                           "removed-middle", "moved-and-changed", "not-one-table"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const std::string old_name = std::string(name) + ".old.txt";
        const std::string new_name = std::string(name) + ".new.txt";
        // Copied under the same names, so the tool can be given bare file names inside the scratch
        // folder.
        folder.write(old_name, read_file(DIFF_FIXTURES / old_name));
        folder.write(new_name, read_file(DIFF_FIXTURES / new_name));
        ToolRun run = run_tool(folder.path, "diff_weapons", {old_name, new_name}, "");
        EXPECT_TRUE(run.exited && run.exit_status == 1);
        EXPECT_EQ(run.out, as_printed(read_file(DIFF_FIXTURES / (std::string(name) + ".expected"))));
        EXPECT_EQ(run.err, "");
    }
}

TEST(DiffWeapons, TheSameRecordsInAnyFormAreNoDifference)
{
    ScratchFolder folder;
    // The underscore stands for the space stored in the two binary tables; the records are equal
    // only if it is read so. The lengths 14 and 11 below take in the zero and the bytes behind it.
    // Without them each string would end at its zero, and left.dat would be the same as clean.dat.
    folder.write("w.txt", "Long_sword 9 3 1 35 4 0 0 0 300 2 0\nBow 5 2 0 15 2 20 0 0 150 1 2\n");
    // Bytes behind a name's zero are no field: what a longer name left there.
    folder.write("left.dat", stored_record(std::string("Long sword\0xyz", 14), {9, 3, 1, 35, 4, 0, 0, 0, 300, 2, 0}) +
                                 stored_record(std::string("Bow\0g sword", 11), {5, 2, 0, 15, 2, 20, 0, 0, 150, 1, 2}));
    folder.write("clean.dat", stored_record("Long sword", {9, 3, 1, 35, 4, 0, 0, 0, 300, 2, 0}) +
                                  stored_record("Bow", {5, 2, 0, 15, 2, 20, 0, 0, 150, 1, 2}));
    // Text against binary in both orders, two binary tables that differ only behind the names'
    // zeros, and one file given as both tables.
    const std::vector<std::vector<std::string>> pairs{
        {"w.txt", "left.dat"}, {"left.dat", "clean.dat"}, {"clean.dat", "w.txt"}, {"w.txt", "w.txt"}};
    for (const std::vector<std::string>& pair : pairs) {
        SCOPED_TRACE(pair[0] + " " + pair[1]);
        ToolRun run = run_tool(folder.path, "diff_weapons", pair, "");
        EXPECT_TRUE(run.exited && run.exit_status == 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(DiffWeapons, StatusesQuietAndForms)
{
    ScratchFolder folder;
    folder.write("a.txt", "Axe 1 2 3 4 5 6 7 8 9 10 11\n");
    folder.write("b.txt", "Axe 1 2 3 4 5 6 7 8 9 10 12\n");
    folder.write("a.dat", stored_record("Axe", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // `out` is the whole standard output expected, while `err_holds` is only a part that standard
    // error must contain.
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string out;
        std::string err_holds;
    };
    // Options stand before, between and after the tables, so their place must not matter. "-"
    // takes the table from `input`, which can be read for one of the two tables but not for both.
    const std::vector<Case> cases{
        {"differ", {"a.txt", "b.txt"}, "", 1, "record 1 (Axe): value 11: 11 -> 12\n", ""},
        {"-q differ", {"-q", "a.txt", "b.txt"}, "", 1, "a.txt and b.txt differ\n", ""},
        {"-q same", {"a.dat", "-q", "a.txt"}, "", 0, "", ""},
        {"standard input", {"-", "b.txt"}, "Axe 1 2 3 4 5 6 7 8 9 10 12\n", 0, "", ""},
        {"a weapon.dat read as text", {"--text", "a.dat", "a.txt"}, "", 1, "", ""},
        {"a table read as a weapon.dat", {"a.dat", "--binary", "a.txt"}, "", 1, "", "make no record"},
        {"one table", {"a.txt"}, "", 2, "", "two tables"},
        {"three tables", {"a.txt", "b.txt", "a.dat"}, "", 2, "", "only two"},
        {"missing", {"a.txt", "absent.txt"}, "", 2, "", "cannot open absent.txt"},
        {"standard input twice", {"-", "-"}, "", 2, "", "standard input"},
        {"unknown option", {"--all", "a.txt", "b.txt"}, "", 2, "", "unknown option --all"},
        {"no columns file", {"a.txt", "b.txt", "--columns"}, "", 2, "", "--columns takes a value"},
        {"help", {"--help"}, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ToolRun run = run_tool(folder.path, "diff_weapons", c.arguments, c.input);
        EXPECT_TRUE(run.exited && run.exit_status == c.status) << run.err;
        // Equal tables must print nothing. Help also ends with 0 but is left out here, as it may
        // print.
        if (c.status != 2 && std::string(c.label) != "help" && c.status == 0) {
            EXPECT_EQ(run.out, "");
        } else if (!c.out.empty()) {
            // Reached for differences, errors and help. A case with an empty `out` has its output
            // left unchecked, so reading a weapon.dat as text is held to its status alone.
            EXPECT_EQ(run.out, as_printed(c.out));
        }
        EXPECT_NE(run.err.find(c.err_holds), std::string::npos) << run.err;
    }
}

TEST(DiffWeapons, ColumnsNameTheValuesFromASheetsHeader)
{
    ScratchFolder folder;
    folder.write("old.txt", "Axe 1 2 3 4 5 6 7 8 9 10 11\n");
    folder.write("new.txt", "Axe 1 2 4 4 5 6 7 8 9 10 12\n");
    // The first heading belongs to the name, so Hands, the fourth, heads value 3. Value 11 lies
    // past the last heading and is still told by its number. The three bytes in front are the
    // UTF-8 byte order mark, which must not upset the count of headings.
    folder.write("header.csv", "\xEF\xBB\xBFName,Damage,Speed,Hands\n");
    ToolRun run = run_tool(folder.path, "diff_weapons", {"--columns", "header.csv", "old.txt", "new.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    EXPECT_EQ(run.out, as_printed("record 1 (Axe): Hands: 3 -> 4\nrecord 1 (Axe): value 11: 11 -> 12\n"));
    // Both tables can be read here, yet a columns file that cannot be opened must end the run with
    // 2, not 1.
    ToolRun missing = run_tool(folder.path, "diff_weapons", {"--columns", "absent.csv", "old.txt", "new.txt"}, "");
    EXPECT_TRUE(missing.exited && missing.exit_status == 2);
    EXPECT_NE(missing.err.find("absent.csv"), std::string::npos);
}

TEST(DiffWeapons, ATableThatWouldNotConvertAsWrittenIsToldOnce)
{
    ScratchFolder folder;
    // Two lines do not convert as written: Bow gives 2 of its 11 values, and 99999 does not fit in
    // 16 bits.
    folder.write("w.txt", "Axe 1 2 3 4 5 6 7 8 9 10 11\nBow 5 2\nSword 1 2 3 4 5 6 7 8 9 10 99999\n");
    // What the conversion makes of them: Bow keeps values 3 to 11 of Axe before it, and 99999 - 2
    // * 65536 gives -31073. The tables are therefore equal, and the status is 0 although standard
    // error has something to tell.
    folder.write("weapon.dat", stored_record("Axe", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) +
                                   stored_record("Bow", {5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) +
                                   stored_record("Sword", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -31073}));
    ToolRun run = run_tool(folder.path, "diff_weapons", {"weapon.dat", "w.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
    EXPECT_EQ(run.err, as_printed("diff_weapons: w.txt: 2 lines would not convert as written; read as "
                                  "convert_weapons converts them (check_weapons w.txt tells why)\n"));
}

TEST(DiffWeapons, ALongTableIsReadAsConvertWeaponsConvertsIt)
{
    // Blocks of plain lines broken by lines that are not plain: short
    // lines that keep the rest of the record before, and lines that would
    // not convert as written, a few to a block and at its edges too.
    std::string table;
    long not_as_written = 0;
    for (int line = 0; line < 20000; ++line) {
        // Up to 29 letters more, so line lengths vary. The longest name has 41 characters, below
        // the 50 that still convert as written.
        std::string name = "Weapon_" + std::to_string(line) + std::string(static_cast<std::size_t>(line % 30), 'x');
        if (line % 97 == 0) {
            table += name + " 5 2\n";
            ++not_as_written;
        } else if (line % 89 == 0) {
            table += name + " 1 2 3 4 5 6 7 8 9 10 11 # a note\n";
        } else if (line % 83 == 0) {
            table += name + " 1 2 3 4 5 6 7 8 9 10 99999\n";
            ++not_as_written;
        } else {
            table += name + " 1 -2 3 4 5 6 7 8 9 10 " + std::to_string(line % 9999) + "\n";
        }
    }
    ScratchFolder folder;
    folder.write("w.txt", table);
    ToolRun conversion = run_tool(folder.path, "convert_weapons", {}, "c");
    // The comparison below needs the weapon.dat written by this run, so the test stops here if the
    // conversion failed.
    ASSERT_TRUE(conversion.exited && conversion.exit_status == 0) << conversion.out;
    ToolRun run = run_tool(folder.path, "diff_weapons", {"weapon.dat", "w.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out;
    EXPECT_EQ(run.err, as_printed("diff_weapons: w.txt: " + std::to_string(not_as_written) +
                                  " lines would not convert as written; read as convert_weapons converts them "
                                  "(check_weapons w.txt tells why)\n"));
}

TEST(DiffWeapons, RecognisesMovesUpToTheLimit)
{
    const std::string tail = numbered_table(1, 100);
    // The old table's 100 records move down by this many places. At 1000 the move must be told as
    // one; at 1001 it must not. The inserted names start at 5000, so none matches an old record.
    for (int inserted : {1000, 1001}) {
        SCOPED_TRACE(inserted);
        ScratchFolder folder;
        folder.write("old.txt", tail);
        folder.write("new.txt", numbered_table(5000, inserted) + tail);
        ToolRun run = run_tool(folder.path, "diff_weapons", {"old.txt", "new.txt"}, "");
        EXPECT_TRUE(run.exited && run.exit_status == 1);
        bool moved =
            run.out.find(as_printed("records 1 to 100: moved down by " + std::to_string(inserted) + " (" +
                                    std::to_string(inserted) + " records inserted at 1?)\n")) != std::string::npos;
        // Only the presence of that one line is tested; what is printed instead at 1001 is left
        // open.
        EXPECT_EQ(moved, inserted == 1000);
    }
}

TEST(DiffWeapons, CountsTheLinesThatCheckWeaponsTellsOfTheScan)
{
    // Ten values, so a line built on this gives its eleventh itself.
    const std::string values = " 1 2 3 4 5 6 7 8 9 10";
    struct Line {
        std::string text;
        bool as_written;
    };
    // Pairs on both sides of a limit: 32767 and 32768, names of 50 and 51 characters, a carriage
    // return at the line's end and one between values. Ten of the 18 lines are not as written.
    const std::vector<Line> lines{
        {"Axe" + values + " 11", true},
        {"Axe" + values + " 32767", true},
        {"Axe -32768 2 3 4 5 6 7 8 9 10 +11", true},
        {"Axe" + values + " 000011", true},
        {"Axe" + values + " 11 # a note", true},
        {"Axe" + values + " 11\r", true},
        {"Axe\t1\t\t2 3 4 5 6 7 8 9 10 11", true},
        {std::string(50, 'n') + values + " 11", true},
        {"Axe" + values + " 32768", false},
        {"Axe" + values + " 11kg", false},
        {"Axe" + values + " 5-3", false},
        {"Axe" + values + " 11 12", false},
        {"Axe 1 2 3", false},
        {"", false},
        {"Axe 1 2\r3 4 5 6 7 8 9 10 11", false},
        {"Axe" + values + " -", false},
        {std::string(51, 'n') + values + " 11", false},
        {"Axe" + values + " 12345678901", false},
    };
    std::string table;
    long not_as_written = 0;
    for (const Line& line : lines) {
        table += line.text + "\n";
        not_as_written += line.as_written ? 0 : 1;
    }
    ScratchFolder folder;
    folder.write("w.txt", table);
    // The same file on both sides leaves no difference to tell, and the count must be that of one
    // reading, 10 and not 20.
    ToolRun diff = run_tool(folder.path, "diff_weapons", {"w.txt", "w.txt"}, "");
    EXPECT_TRUE(diff.exited && diff.exit_status == 0);
    const std::string told = "w.txt: " + std::to_string(not_as_written) + " lines would not convert as written";
    EXPECT_NE(diff.err.find(told), std::string::npos) << diff.err;
    ToolRun check = run_tool(folder.path, "check_weapons", {"--all", "w.txt"}, "");
    std::set<std::string> lines_told;
    std::istringstream report(check.out);
    for (std::string each; std::getline(report, each);) {
        // Keeps reports of the form "w.txt:12: ...". Index 6 is the character behind "w.txt:", and
        // a space there marks a message about the whole file. The search for the second colon
        // comes first, so `each[6]` is not read on a line that ends at the first.
        if (each.rfind("w.txt:", 0) == 0 && each.find(':', 6) != std::string::npos && each[6] != ' ') {
            // The key ends before the second colon, as in "w.txt:12", so several reports on one
            // line count once.
            lines_told.insert(each.substr(0, each.find(':', 6)));
        }
    }
    EXPECT_EQ(static_cast<long>(lines_told.size()), not_as_written) << check.out;
}
