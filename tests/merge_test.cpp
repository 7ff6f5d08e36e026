// merge_weapons end to end: merged tables, conflicts, the report, and what
// is written where.
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The base table for the tests on small tables: five records, each a name and eleven values. Value
// 9 of the Long sword, for example, is 300. Expected reports depend on these numbers and on the
// order of the lines, so changing a line here means going through the cases again.
const std::string BASE = "Dagger 4 1 0 10 2 0 0 0 50 1 0\n"
                         "Long_sword 9 3 1 35 4 0 0 0 300 2 0\n"
                         "Axe 7 2 0 25 3 0 0 0 140 1 0\n"
                         "Spear 8 3 0 30 4 2 0 0 180 2 0\n"
                         "Bow 5 2 0 15 2 20 0 0 150 1 2\n";

// BASE with line `line` (from 1) replaced.
std::string with_line(int line, const std::string& text, const std::string& table = BASE)
{
    // The split and rejoin normalises nothing but the line ends: getline drops each newline and
    // the loop puts one back, so `text` must come without its own. A `line` past the end leaves
    // the table as it was.
    std::istringstream lines(table);
    std::string result;
    std::string each;
    for (int at = 1; std::getline(lines, each); ++at) {
        result += at == line ? text : each;
        result += '\n';
    }
    return result;
}

// BASE with `text` inserted before line `line`.
std::string with_inserted(int line, const std::string& text)
{
    std::istringstream lines(BASE);
    std::string result;
    std::string each;
    for (int at = 1; std::getline(lines, each); ++at) {
        // The counter runs over BASE's own lines, so the new record takes number `line` and the
        // old one there moves to `line` + 1. With 3, Sling becomes record 3 and Axe record 4.
        // Number 6 would insert nothing, which is why the cases append to BASE by hand instead.
        if (at == line) {
            result += text;
            result += '\n';
        }
        result += each;
        result += '\n';
    }
    return result;
}

// BASE without its last `count` lines.
std::string without_last(int count)
{
    std::string result = BASE;
    for (int i = 0; i < count; ++i) {
        // The search starts at size - 2 to step over the table's final newline, and so finds the
        // one that ends the line before. Erasing from just after it keeps that newline. When a
        // single line is left, rfind gives npos, npos + 1 wraps to 0, and the whole string goes.
        result.erase(result.rfind('\n', result.size() - 2) + 1);
    }
    return result;
}

// Two different records for the same place, number 6, right after BASE. They carry no newline, as
// with_inserted adds one itself and the other uses append it. The underscore in the name shows as
// a space in the report, "Bow 2".
const std::string BOW_2 = "Bow_2 1 1 1 1 1 1 1 1 1 1 1";
const std::string SLING = "Sling 3 1 0 5 1 10 0 0 20 1 2";

// One row of a table-driven test, run by check_merge. A status of 0 means OUT must hold `merged`;
// any other means OUT must be untouched, and `merged` is then not looked at and left empty.
struct MergeCase {
    const char* label;
    std::vector<std::string> mods;    // written as a.txt, b.txt, c.txt
    std::vector<std::string> options; // before the tables
    int status;
    std::string merged;                 // the expected table when written
    // Each entry is searched for with a newline after it, so it must reach the end of a report
    // line but may start in the middle of one, as "settled for b.txt" does.
    std::vector<std::string> out_holds; // lines the report holds
};

// Merges the case's mods, a.txt on, into BASE as out.txt, which held
// "kept": the status, the report's lines, and then either OUT as it was
// with nothing else left in the folder, or OUT the same records as the
// case's table.
void check_merge(const std::string& base, const MergeCase& c)
{
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    folder.write("base.txt", base);
    // OUT exists beforehand with text that is no merge result, so a refused merge can be told from
    // one that truncated or rewrote the file.
    folder.write("out.txt", "kept\n");
    // The order of arguments is OUT, options, BASE, then the mods. The mods must follow in the
    // order of the case, because --prefer first and last go by it.
    std::vector<std::string> arguments{"-o", "out.txt"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.emplace_back("base.txt");
    std::vector<std::string> listing{"base.txt", "out.txt"};
    for (std::size_t mod = 0; mod < c.mods.size(); ++mod) {
        // Mod 0 becomes a.txt, mod 1 b.txt and so on, the names that the expected report lines
        // use.
        std::string name = std::string(1, static_cast<char>('a' + mod)) + ".txt";
        folder.write(name, c.mods[mod]);
        arguments.push_back(name);
        listing.push_back(name);
    }
    ToolRun run = run_tool(folder.path, "merge_weapons", arguments, "");
    EXPECT_TRUE(run.exited && run.exit_status == c.status) << run.out.substr(0, 2000) << run.err;
    for (const std::string& line : c.out_holds) {
        // The added newline pins the end of the line: "1 taken" does not pass for a line that goes
        // on with further counts. Only the first 2000 characters are shown on failure, since some
        // cases merge thousands of records.
        EXPECT_NE(run.out.find(as_printed(line + "\n")), std::string::npos) << line << "\n" << run.out.substr(0, 2000);
    }
    if (c.status != 0) {
        EXPECT_EQ(folder.read("out.txt"), "kept\n");
        // The names were collected as base.txt, out.txt, a.txt, b.txt, while the comparison below
        // is of whole vectors, order included. An extra name, such as a leftover temporary file,
        // fails it as well.
        std::sort(listing.begin(), listing.end());
        EXPECT_EQ(folder_listing(folder.path), listing);
        return;
    }
    folder.write("expected.txt", c.merged);
    // The comparison goes through diff_weapons, whose exit status 0 stands for equal records, so
    // the case does not depend on how the text of OUT is spaced.
    ToolRun diff = run_tool(folder.path, "diff_weapons", {"expected.txt", "out.txt"}, "");
    EXPECT_TRUE(diff.exited && diff.exit_status == 0) << diff.out.substr(0, 2000);
}

} // namespace

TEST(MergeWeapons, MergesFieldByFieldAndTellsEachConflict)
{
    // Three variants of record 2 that differ from BASE in one field each. The first changes value
    // 3 from 1 to 2; the other two change value 9 from 300, to 320 and to 250. The first therefore
    // merges with either of the others, while those two conflict with each other.
    const std::string long_sword_damage = with_line(2, "Long_sword 9 3 2 35 4 0 0 0 300 2 0");
    const std::string long_sword_price = with_line(2, "Long_sword 9 3 1 35 4 0 0 0 320 2 0");
    const std::string long_sword_cheap = with_line(2, "Long_sword 9 3 1 35 4 0 0 0 250 2 0");
    // Two rules are easy to miss here. With --prefer=last and three mods, the price goes to b.txt,
    // because the choice is among the mods that changed that field, and c.txt changed only value
    // 3. And an insertion at 3 moves Spear from 4 to 5, so another mod's change to Spear
    // conflicts, while a change to record 2, above the insertion, merges.
    const std::vector<MergeCase> cases{
        {"disjoint changes on one weapon",
         {long_sword_damage, long_sword_price, with_line(2, "Great_sword 9 3 1 35 4 0 0 0 300 2 0")},
         {},
         0,
         with_line(2, "Great_sword 9 3 2 35 4 0 0 0 320 2 0"),
         {"a.txt: 1 field changed: 1 taken", "b.txt: 1 field changed: 1 taken", "c.txt: 1 field changed: 1 taken"}},
        {"the same change twice",
         {long_sword_damage, long_sword_damage},
         {},
         0,
         long_sword_damage,
         {"a.txt: 1 field changed: 1 taken", "b.txt: 1 field changed: 1 taken"}},
        {"a true conflict",
         {long_sword_price, long_sword_cheap},
         {},
         1,
         "",
         {"record 2 (Long sword): value 9: base 300, a.txt 320, b.txt 250", "a.txt: 1 field changed: 1 in conflict",
          "1 conflict: nothing written to out.txt"}},
        {"a conflict settled for the first",
         {long_sword_price, long_sword_cheap},
         {"--prefer", "first"},
         0,
         long_sword_price,
         {"record 2 (Long sword): value 9: base 300, a.txt 320, b.txt 250; settled for a.txt",
          "a.txt: 1 field changed: 1 settled", "b.txt: 1 field changed: 1 lost"}},
        {"a conflict settled for the last",
         {long_sword_price, long_sword_cheap, long_sword_damage},
         {"--prefer=last"},
         0,
         with_line(2, "Long_sword 9 3 2 35 4 0 0 0 250 2 0"),
         {"settled for b.txt", "a.txt: 1 field changed: 1 lost", "c.txt: 1 field changed: 1 taken"}},
        {"a renamed weapon against a rename",
         {with_line(3, "Hand_axe 7 2 0 25 3 0 0 0 140 1 0"), with_line(3, "War_axe 7 2 0 25 3 0 0 0 140 1 0")},
         {},
         1,
         "",
         {R"(record 3 (Axe): name: base "Axe", a.txt "Hand axe", b.txt "War axe")"}},
        {"the same records added by two",
         {BASE + SLING + "\n", BASE + SLING + "\n"},
         {},
         0,
         BASE + SLING + "\n",
         {"a.txt: 0 fields changed; 1 record added", "b.txt: 0 fields changed; 1 record added"}},
        {"different records added at one number",
         {BASE + SLING + "\n", BASE + BOW_2 + "\n"},
         {},
         1,
         "",
         {R"(record 6: added: a.txt "Sling", b.txt "Bow 2")"}},
        {"a removal alone",
         {without_last(2), long_sword_damage},
         {},
         0,
         with_line(2, "Long_sword 9 3 2 35 4 0 0 0 300 2 0", without_last(2)),
         {"a.txt: 0 fields changed; 2 records removed"}},
        {"a removal of a record another mod changed",
         {without_last(1), with_line(5, "Bow 5 2 0 15 2 25 0 0 150 1 2")},
         {},
         1,
         "",
         {"record 5 (Bow): removed by a.txt, changed by b.txt"}},
        {"a removal before another mod's records",
         {without_last(1), BASE + SLING + "\n"},
         {},
         1,
         "",
         {"record 5 (Bow): removed by a.txt, records added after it by b.txt"}},
        {"an insertion in the middle alone",
         {with_inserted(3, SLING), long_sword_damage},
         {},
         0,
         with_line(2, "Long_sword 9 3 2 35 4 0 0 0 300 2 0", with_inserted(3, SLING)),
         {"a.txt: 0 fields changed; 1 record added"}},
        {"an insertion in the middle before another mod's change",
         {with_inserted(3, SLING), with_line(4, "Spear 8 3 0 30 4 2 0 0 200 2 0")},
         {},
         1,
         "",
         {"record 4 (Spear): moved down by 1 (a record inserted at 3?) in a.txt, changed by b.txt"}},
    };
    // Each case gets a scratch folder of its own inside check_merge, so no case sees another's
    // files.
    for (const MergeCase& c : cases) {
        check_merge(BASE, c);
    }
}

TEST(MergeWeapons, ConflictsOfOneKindAreCondensedAsCheckWeaponsCondenses)
{
    // Builds eight records whose value 9 is the given price and whose sixth name is the given one.
    // All else is the same in the three tables, which leaves eight price conflicts and one name
    // conflict, on record 6.
    auto table_of = [](int price_of_all, const char* sixth) {
        std::string table;
        for (int record = 1; record <= 8; ++record) {
            table += record == 6 ? std::string(sixth) : "Weapon_" + std::to_string(record);
            table += " 1 2 3 4 5 6 7 8 " + std::to_string(price_of_all) + " 10 11\n";
        }
        return table;
    };
    ScratchFolder folder;
    folder.write("base.txt", table_of(9, "Weapon_6"));
    folder.write("a.txt", table_of(100, "Club"));
    folder.write("b.txt", table_of(200, "Mace"));
    ToolRun run = run_tool(folder.path, "merge_weapons", {"-o", "out.dat", "base.txt", "a.txt", "b.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 1) << run.out << run.err;
    const std::string price = "value 9: base 9, a.txt 100, b.txt 200";
    // The name's conflict on record 6 is told in full, so that no range of
    // counted records spans it.
    const std::string told = as_printed("record 1 (Weapon 1): " + price + "\nrecord 2 (Weapon 2): " + price +
                                        "\nrecord 3 (Weapon 3): " + price +
                                        "\nrecord 6 (Weapon 6): name: base \"Weapon 6\", a.txt \"Club\", b.txt "
                                        "\"Mace\"\nrecords 4-5: the same on 2 more records: " +
                                        price + "\nrecords 6-8: the same on 3 more records: " + price + "\n");
    // Only the beginning of the report is compared, but exactly, so the order of the lines counts
    // and nothing may come before them.
    EXPECT_EQ(run.out.substr(0, told.size()), told);
    // Here OUT did not exist before the run, so this covers the other half of a refused merge: it
    // must not create the file either.
    EXPECT_FALSE(fs::exists(folder.path / "out.dat"));
}

TEST(MergeWeapons, WritesTheFormOutsNameSays)
{
    ScratchFolder folder;
    folder.write("base.txt", BASE);
    folder.write("a.txt", with_line(2, "Long_sword 9 3 2 35 4 0 0 0 300 2 0"));
    // The form is chosen by the name alone: no option asks for the binary table here or for the
    // text one below.
    ToolRun dat = run_tool(folder.path, "merge_weapons", {"-o", "weapon.dat", "base.txt", "a.txt"}, "");
    EXPECT_TRUE(dat.exited && dat.exit_status == 0) << dat.err;
    // The bytes that convert_weapons writes for the merged table.
    folder.write("w.txt", folder.read("a.txt"));
    // The merged bytes must be read before convert_weapons runs, as it writes to the same
    // weapon.dat. With a single mod the merged table is that mod's own table, which is why a.txt
    // can serve as its input.
    std::string merged = folder.read("weapon.dat");
    run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_EQ(merged, folder.read("weapon.dat"));

    // The capitals check that the ending is recognised whatever its case.
    ToolRun text = run_tool(folder.path, "merge_weapons", {"-o", "OUT.TXT", "base.txt", "a.txt"}, "");
    EXPECT_TRUE(text.exited && text.exit_status == 0) << text.err;
    // By now weapon.dat is the one convert_weapons wrote, just found equal to the merge. Dumping
    // it gives the text that OUT.TXT must match byte for byte.
    ToolRun dump = run_tool(folder.path, "dump_weapons", {"-o", "dumped.txt", "weapon.dat"}, "");
    EXPECT_EQ(folder.read("OUT.TXT"), folder.read("dumped.txt"));
}

TEST(MergeWeapons, OutMayBeAnInputAndKeepsItsMode)
{
    ScratchFolder folder;
    folder.write("w.txt", BASE);
    folder.write("mine.txt", with_line(1, "Dagger 5 1 0 10 2 0 0 0 50 1 0"));
    // A mode unlike the usual default for new files, so that an OUT replaced by a fresh file
    // without its old mode would show.
    fs::permissions(folder.path / "mine.txt", fs::perms(0640));
    // mine.txt is both OUT and the only mod, so it has to be read completely before it is
    // overwritten.
    ToolRun run = run_tool(folder.path, "merge_weapons", {"-o", "mine.txt", "w.txt", "mine.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
    // Windows keeps no such mode.
    if (std::getenv("WEAPONS_RUNNER") == nullptr) {
        // The mask drops everything but the permission bits, so the comparison is with 0640 alone.
        EXPECT_EQ(fs::status(folder.path / "mine.txt").permissions() & fs::perms::all, fs::perms(0640));
    }
    // The two inputs are all that may remain; a temporary file left beside OUT would appear here.
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"mine.txt", "w.txt"}));
    folder.write("expected.txt", with_line(1, "Dagger 5 1 0 10 2 0 0 0 50 1 0"));
    ToolRun diff = run_tool(folder.path, "diff_weapons", {"expected.txt", "mine.txt"}, "");
    EXPECT_TRUE(diff.exited && diff.exit_status == 0) << diff.out;
}

TEST(MergeWeapons, CommandLineAndInputsThatWouldNotConvertAsWritten)
{
    ScratchFolder folder;
    folder.write("base.txt", BASE);
    // The fifth line has only two of its eleven values. It still merges, with status 0 and a
    // warning.
    folder.write("short.txt", with_line(5, "Bow 6 2"));
    ToolRun run = run_tool(folder.path, "merge_weapons", {"-o", "out.dat", "base.txt", "short.txt"}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    // The whole of the error output is compared, so the warning must come once and alone.
    EXPECT_EQ(run.err, as_printed("merge_weapons: short.txt: 1 line would not convert as written; read as "
                                  "convert_weapons converts it (check_weapons short.txt tells why)\n"));
    // Read as it converts: the short line keeps the line before's values 3 to 11.
    EXPECT_NE(run.out.find(as_printed("short.txt: 7 fields changed: 7 taken\n")), std::string::npos) << run.out;
    struct Case {
        std::vector<std::string> arguments;
        const char* err_holds;
    };
    // Each row breaks one rule of the command line or names a file that is not there. The message
    // text doubles as the trace label.
    const std::vector<Case> cases{
        {{"base.txt", "short.txt"}, "-o OUT is needed"},
        {{"-o", "out.dat", "base.txt"}, "at least one MOD"},
        {{"-o", "out.dat", "--prefer", "best", "base.txt", "short.txt"}, "--prefer takes first or last"},
        {{"-o", "out.dat", "base.txt", "absent.txt"}, "cannot open absent.txt"},
        {{"-o", "-", "base.txt", "short.txt"}, "not standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err_holds);
        ToolRun wrong = run_tool(folder.path, "merge_weapons", c.arguments, "");
        // Status 2 keeps a wrong call apart from 1, which the merge gives for conflicts.
        EXPECT_TRUE(wrong.exited && wrong.exit_status == 2);
        EXPECT_NE(wrong.err.find(c.err_holds), std::string::npos) << wrong.err;
    }
}

TEST(MergeWeapons, DisjointChangesMergeAsEachModAppliedInTurn)
{
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    // Adding or reordering calls to random() changes all tables after that point.
    std::mt19937 random(25);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // From 5 to 204 records, with values from -500 to 1499, so negative numbers are covered
        // too.
        const int records = 5 + static_cast<int>(random() % 200);
        std::vector<std::vector<int>> base(static_cast<std::size_t>(records), std::vector<int>(VALUE_COUNT));
        for (auto& values : base) {
            for (int& value : values) {
                value = static_cast<int>(random() % 2000) - 500;
            }
        }
        auto table_of = [](const std::vector<std::vector<int>>& values) {
            std::string table;
            for (std::size_t record = 0; record < values.size(); ++record) {
                table += "Weapon_";
                table += std::to_string(record + 1);
                for (int value : values[record]) {
                    table += ' ';
                    table += std::to_string(value);
                }
                table += "\n";
            }
            return table;
        };
        // Each field belongs to at most one mod.
        const int mods = 2 + static_cast<int>(random() % 2);
        std::vector<std::vector<std::vector<int>>> modded(static_cast<std::size_t>(mods), base);
        std::vector<std::vector<int>> expected = base;
        for (std::size_t record = 0; record < base.size(); ++record) {
            for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
                // One draw from 0 to 7 picks the owner, and a number not below `mods` means that
                // nobody changes the field. With two mods about a quarter of the fields change,
                // with three about three eighths. A single owner per field is what rules out
                // conflicts.
                std::size_t owner = random() % 8;
                if (owner < static_cast<std::size_t>(mods)) {
                    // The added amount is 1 to 50, never 0, so every owned field really differs
                    // from BASE.
                    int changed = base[record][value] + 1 + static_cast<int>(random() % 50);
                    modded[owner][record][value] = changed;
                    expected[record][value] = changed;
                }
            }
        }
        ScratchFolder folder;
        folder.write("base.txt", table_of(base));
        folder.write("expected.txt", table_of(expected));
        std::vector<std::string> arguments{"-o", "out.dat", "base.txt"};
        // The differences between BASE and each mod, gathered line by line. As the mods share no
        // field, the merged table must differ from BASE in just these lines. Sets are used because
        // the lines arrive mod by mod rather than in the order of the merged table.
        std::set<std::string> union_of_changes;
        for (int mod = 0; mod < mods; ++mod) {
            std::string name = "mod" + std::to_string(mod) + ".txt";
            folder.write(name, table_of(modded[static_cast<std::size_t>(mod)]));
            arguments.push_back(name);
            std::istringstream lines(run_tool(folder.path, "diff_weapons", {"base.txt", name}, "").out);
            for (std::string line; std::getline(lines, line);) {
                union_of_changes.insert(line);
            }
        }
        ToolRun merge = run_tool(folder.path, "merge_weapons", arguments, "");
        // A fatal check, since without a written out.dat the comparisons below would say nothing.
        // It ends the whole test, later rounds included.
        ASSERT_TRUE(merge.exited && merge.exit_status == 0) << merge.out;
        // The two tables are in different forms, text and binary, and diff_weapons compares their
        // records.
        ToolRun same = run_tool(folder.path, "diff_weapons", {"expected.txt", "out.dat"}, "");
        EXPECT_TRUE(same.exited && same.exit_status == 0) << same.out;
        std::istringstream lines(run_tool(folder.path, "diff_weapons", {"base.txt", "out.dat"}, "").out);
        std::set<std::string> merged_changes;
        for (std::string line; std::getline(lines, line);) {
            merged_changes.insert(line);
        }
        EXPECT_EQ(merged_changes, union_of_changes);
    }
}

TEST(MergeWeapons, ReadsTablesOfAnyLengthsSideBySideAndMovesUpToTheLimit)
{
    auto lines_of = [](const std::vector<std::string>& lines) {
        std::string table;
        for (const std::string& line : lines) {
            table += line + "\n";
        }
        return table;
    };
    std::vector<std::string> base;
    for (int record = 1; record <= 1500; ++record) {
        // Values 1, 2 and 9 vary with the record number, each with its own period, so that records
        // differ in more than their names.
        base.push_back("Weapon_" + std::to_string(record) + " " + std::to_string(record % 97) + " " +
                       std::to_string(record % 89) + " 3 4 5 6 7 8 " + std::to_string(record % 1000) + " 10 11");
    }
    // Returns a copy of the base with one field of `record`, counted from 1, changed. The text
    // searched for covers values 3 to 6, and the replacement turns value 5 from 5 into 55. Eight
    // is the length of the text replaced.
    auto changed_at = [&](std::size_t record) {
        std::vector<std::string> lines = base;
        lines[record - 1].replace(lines[record - 1].find(" 3 4 5 6"), 8, " 3 4 55 6");
        return lines;
    };
    // A thousand records inserted before record 100: the furthest move that is told as one.
    std::vector<std::string> inserted(base.begin(), base.begin() + 99);
    for (int record = 0; record < 1000; ++record) {
        inserted.push_back("Inserted_" + std::to_string(record) + " 1 1 1 1 1 1 1 1 1 1 1");
    }
    inserted.insert(inserted.end(), base.begin() + 99, base.end());
    std::vector<std::string> inserted_and_changed = inserted;
    // Record 50 lies above the insertion, so it has index 49 in both tables and the change can be
    // copied straight across.
    inserted_and_changed[49] = changed_at(50)[49];
    const std::vector<std::string> first_ten(base.begin(), base.begin() + 10);
    std::vector<std::string> longer = base;
    for (int record = 0; record < 2000; ++record) {
        longer.push_back("Added_" + std::to_string(record) + " 2 2 2 2 2 2 2 2 2 2 2");
    }
    // What is left when the removals win: the first ten records followed directly by the 2000
    // added ones, 2010 in all. The offset 1500 skips the base records in `longer`.
    std::vector<std::string> ten_and_added = first_ten;
    ten_and_added.insert(ten_and_added.end(), longer.begin() + 1500, longer.end());
    std::vector<std::string> first_ten_changed = changed_at(3);
    // The change at record 3 survives the cut to ten records, so this is the table with both the
    // removals and the change.
    first_ten_changed.resize(10);
    const std::string removed_before_added = "removed by a.txt, records added after it by b.txt";
    // The counts follow from the sizes. Ten of 1500 records kept means 1490 removed, 11 to 1500.
    // When all conflict, 11, 12 and 13 are told in full and 14-1500 condenses the other 1487.
    // Settled for the adding mod, the table has 1500 + 2000 = 3500 records.
    const std::vector<MergeCase> cases{
        {"a change before a thousand records inserted",
         {lines_of(inserted), lines_of(changed_at(50))},
         {},
         0,
         lines_of(inserted_and_changed),
         {"a.txt: 0 fields changed; 1000 records added", "b.txt: 1 field changed: 1 taken"}},
        {"a change in the run they moved",
         {lines_of(inserted), lines_of(changed_at(1400))},
         {},
         1,
         "",
         {"record 1400 (Weapon 1400): moved down by 1000 (1000 records inserted at 100?) in a.txt, changed by b.txt"}},
        {"a mod much shorter than BASE",
         {lines_of(first_ten), lines_of(changed_at(3))},
         {},
         0,
         lines_of(first_ten_changed),
         {"a.txt: 0 fields changed; 1490 records removed", "b.txt: 1 field changed: 1 taken"}},
        {"removals before another mod's records, far after them",
         {lines_of(first_ten), lines_of(longer)},
         {},
         1,
         "",
         {"record 11 (Weapon 11): " + removed_before_added,
          "records 14-1500: the same on 1487 more records: " + removed_before_added,
          "1490 conflicts: nothing written to out.txt"}},
        {"the removals settled for the mod that adds",
         {lines_of(first_ten), lines_of(longer)},
         {"--prefer", "last"},
         0,
         lines_of(longer),
         {"record 11 (Weapon 11): " + removed_before_added + "; settled for b.txt", "out.txt: 3500 records written"}},
        {"the removals settled for the mod that removes",
         {lines_of(first_ten), lines_of(longer)},
         {"--prefer", "first"},
         0,
         lines_of(ten_and_added),
         {"record 11 (Weapon 11): " + removed_before_added + "; settled for a.txt", "out.txt: 2010 records written"}},
    };
    for (const MergeCase& c : cases) {
        check_merge(lines_of(base), c);
    }
}
