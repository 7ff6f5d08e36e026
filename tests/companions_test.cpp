// check_weapons and dump_weapons end to end, and the round trip through
// convert_weapons.
#include "project_version.h"
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pty.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FIXTURE_DIR is a macro the build must define. The folder pairs NAME.txt with NAME.expected, and
// clean.txt is also read by CleanTableOfTheDefaultName, which counts on its two lines.
const fs::path CHECK_FIXTURES = fs::path(FIXTURE_DIR) / "check";

// Each fixture table with the report expected of it beside it: one file
// for each kind of mistake, since some concern the whole file.
TEST(CheckWeapons, ReportsEveryProblemOfTheFixturesWithTheirLines)
{
    // Counted so that an empty folder, or one whose files have other extensions, fails at the end
    // instead of passing with nothing compared.
    int fixtures = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(CHECK_FIXTURES)) {
        const fs::path& expected_file = entry.path();
        // The report leads to its table, not the other way round: a .txt without an .expected
        // beside it is passed over here without a word.
        if (expected_file.extension() != ".expected") {
            continue;
        }
        ++fixtures;
        std::string table = expected_file.stem().string() + ".txt";
        std::string expected = read_file(expected_file);
        // The exit status is worked out from the report's last 12 bytes. The space before the 0 is
        // part of the match: a report ending in "10 problems" has "10 problems\n" there, which
        // differs, so status 1 is expected.
        bool clean = expected.size() >= 12 && expected.compare(expected.size() - 12, 12, " 0 problems\n") == 0;
        ScratchFolder folder;
        // The table is copied and the tool run inside the folder under the bare name, so the names
        // in the report match the expected text wherever the scratch folder lies.
        folder.write(table, read_file(CHECK_FIXTURES / table));
        ToolRun run = run_tool(folder.path, "check_weapons", {table}, "");
        EXPECT_TRUE(run.exited && run.exit_status == (clean ? 0 : 1)) << table;
        EXPECT_EQ(run.out, as_printed(expected)) << table;
        EXPECT_EQ(run.err, "") << table;
    }
    EXPECT_GT(fixtures, 0) << "no fixtures in " << CHECK_FIXTURES;
}

// A spreadsheet's export makes the same mistake on every line: told on
// the first three, then counted on one line before the totals.
TEST(CheckWeapons, CondensesAMistakeRepeatedOnEveryLine)
{
    std::string table = "Name,Damage,Speed\n";
    for (int line = 2; line <= 601; ++line) {
        table += "Sword" + std::to_string(line) + ",9,3\n";
    }
    table += "Axe 1 2\n";
    ScratchFolder folder;
    folder.write("w.txt", table);
    ToolRun run = run_tool(folder.path, "check_weapons", {}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    const std::string comma_rest = " holds commas; fields are separated by white space, not commas; values 1 to 11 "
                                   "are ";
    EXPECT_EQ(run.out, as_printed("w.txt:1: name \"Name,Damage,Speed\"" + comma_rest + "zero\n" +
                                  "w.txt:2: name \"Sword2,9,3\"" + comma_rest + "zero\n" +
                                  "w.txt:3: name \"Sword3,9,3\"" + comma_rest + "zero\n" +
                                  "w.txt:602: the line ends after 2 of 11 values; values 3 to 11 are zero\n" +
                                  "w.txt:4-601: the same on 598 more lines: name \"Sword4,9,3\"" + comma_rest +
                                  "zero\n" + "w.txt: 602 lines, 602 problems\n"));

    ToolRun all = run_tool(folder.path, "check_weapons", {"--all"}, "");
    EXPECT_TRUE(all.exited && all.exit_status == 1);
    // With --all there is one line for each of the 602 problems and one for the totals, 603 in
    // all.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 603);
    EXPECT_NE(all.out.find("w.txt:601: name \"Sword601,9,3\""), std::string::npos);
    EXPECT_EQ(all.out.find("the same on"), std::string::npos);
}

// A dash stands in the report where a file name would, and counts of one are told in the singular.
TEST(CheckWeapons, DashReadsStandardInput)
{
    ScratchFolder folder;
    ToolRun run = run_tool(folder.path, "check_weapons", {"-"}, "Axe 1 2\n");
    EXPECT_TRUE(run.exited && run.exit_status == 1);
    EXPECT_EQ(run.out, as_printed("-:1: the line ends after 2 of 11 values; values 3 to 11 are zero\n"
                                  "-: 1 line, 1 problem\n"));
}

// With no argument the checker reads w.txt in the folder it runs in, and a table without problems
// prints its totals alone.
TEST(CheckWeapons, CleanTableOfTheDefaultName)
{
    ScratchFolder folder;
    folder.write("w.txt", read_file(CHECK_FIXTURES / "clean.txt"));
    ToolRun run = run_tool(folder.path, "check_weapons", {}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0);
    EXPECT_EQ(run.out, as_printed("w.txt: 2 lines, 0 problems\n"));
}

// Both programs must divide awkward input into the same lines: a short line, one whose name is
// 300000 bytes long, and a last line that is a lone 0x1A byte with no line end. The checker counts
// three lines and the converter writes three records.
TEST(CheckWeapons, SameLinesAsTheConverter)
{
    ScratchFolder folder;
    folder.write("w.txt", std::string("A 1\n") + std::string(300000, 'x') + " 1 2\n\x1A");
    ToolRun check = run_tool(folder.path, "check_weapons", {}, "");
    ToolRun convert = run_tool(folder.path, "convert_weapons", {}, "c");
    // Problem lines have a number right after "w.txt:", so the last "w.txt: " with a space starts
    // the totals. The wording of the four problems is left to other tests.
    EXPECT_EQ(check.out.substr(check.out.rfind("w.txt: ")), as_printed("w.txt: 3 lines, 4 problems\n"));
    EXPECT_EQ(folder.read("weapon.dat").size(), 3 * RECORD_SIZE);
}

// The underscore of Shift-JIS and Big5 is told once for a table, and only
// for one that reads as such: a table is taken for Shift-JIS or Big5 when
// one of its names reads whole in that code and holds a two-byte character
// whose second byte is an ASCII letter or sign other than the underscore,
// with no ASCII letter right before or after it. Letters of the single-byte
// code pages pair with each other or with an underscore, or stand inside a
// word of ASCII letters.
TEST(CheckWeapons, UnderscoreOfShiftJisOrBig5OnlyInTablesOfThoseCodes)
{
    // The warned field says whether the report must hold the Shift-JIS or Big5 warning. The names
    // need not be valid in any code but the one the label gives.
    struct CodePageCase {
        const char* label;
        std::string names; // one a line, in the code page's bytes
        bool warned;
    };
    // Literals are cut where a hex escape is followed by a letter that is itself a hex digit, or
    // the escape would swallow it. In the Shift-JIS name the bytes 83 5F pair into a character
    // whose second byte is the underscore, which proves nothing; 83 5C, whose second byte is a
    // backslash, does.
    const std::vector<CodePageCase> cases{
        {"Windows-1251", "\xCC\xE5\xF7_\xEA\xEB\xE0\xE4\xE5\xED\xE5\xF6", false},
        {"Windows-1253", "\xC4\xFC\xF1\xF5_\xEC\xE1\xEA\xF1\xFD", false},
        {"Windows-1252", "\xC6_\xD8_blade", false},
        {"Windows-1252 in ASCII words",
         "Caf\xE9_Noir\nStra\xDF"
         "e_der_K\xF6nige\n\x8Cuvre_d\x92"
         "art",
         false},
        {"Shift-JIS", "\x83_\x5F\x83\x5C\x81\x5B\x83\x68", true},
        {"Big5", "\xAF\xAB_\xBC\x43", true},
        {"Big5 shown by a later name", "\xC4_\n\xAF\xAB\xBC\x43", true},
        {"Big5 with no underscore", "\xAF\xAB\xBC\x43", false},
    };
    for (const CodePageCase& table : cases) {
        std::string text;
        std::istringstream names(table.names);
        // Names are split at line feeds and each gets all eleven values, so the lines are complete
        // and the names are what is being judged.
        for (std::string name; std::getline(names, name);) {
            text += name + " 1 2 3 4 5 6 7 8 9 10 11\n";
        }
        text += text; // a second name with an underscore is not told again
        ScratchFolder folder;
        folder.write("w.txt", text);
        ToolRun run = run_tool(folder.path, "check_weapons", {}, "");
        const std::string warning = "the table reads as Shift-JIS or Big5";
        std::size_t first = run.out.find(warning);
        EXPECT_EQ(first != std::string::npos, table.warned) << table.label << "\n" << run.out;
        // A second search starts just past the first hit, so the doubled table fails if the
        // warning is told for both halves.
        EXPECT_TRUE(first == std::string::npos || run.out.find(warning, first + 1) == std::string::npos) << table.label;
        // Expected of all the cases, warned or not: it shows that the checker did look at the
        // bytes above 0x7F even where it keeps silent about Shift-JIS and Big5.
        EXPECT_NE(run.out.find("the table is not UTF-8"), std::string::npos) << table.label;
    }
}

// Tables larger than the blocks they are read in: the lines that cross a
// block's end are told as any, and a line of any length is counted whole.
TEST(CheckWeapons, LinesAcrossTheBlocksTheyAreReadIn)
{
    // The number after the name has one or two digits, so line lengths vary and the ends of blocks
    // do not keep falling at the same place in a line.
    constexpr int LINES = 20000; // some 700 KB: several blocks
    std::string two_words;
    std::string carriage_returns;
    for (int line = 0; line < LINES; ++line) {
        two_words += "Long sword " + std::to_string(line % 100) + " 3 1 35 4 0 0 0 300 2 0\n";
        carriage_returns += "Dagger " + std::to_string(line % 100) + " 1 0 10 2 0 0 0 50 1 0\r";
    }
    ScratchFolder folder;
    folder.write("two-words.txt", two_words);
    // Without --all the repeated mistake would be condensed after three lines and the count below
    // could not reach LINES.
    ToolRun all = run_tool(folder.path, "check_weapons", {"--all", "two-words.txt"}, "");
    std::size_t told = 0;
    for (std::size_t at = all.out.find("has 2 words"); at != std::string::npos;
         at = all.out.find("has 2 words", at + 1)) {
        ++told;
    }
    EXPECT_EQ(told, static_cast<std::size_t>(LINES));

    // The same number of records, but with no line feed at all. The checker must see one line and
    // one problem, not complain of the thousands of extra fields that line holds.
    folder.write("carriage-returns.txt", carriage_returns);
    ToolRun alone = run_tool(folder.path, "check_weapons", {"carriage-returns.txt"}, "");
    EXPECT_EQ(alone.out, as_printed("carriage-returns.txt:1: the lines end in a carriage return alone (as old Mac "
                                    "programs save them): the whole file is one line to convert_weapons, which makes "
                                    "1 record instead of " +
                                    std::to_string(LINES) +
                                    "; save the table with line feeds (LF or CR LF)\n"
                                    "carriage-returns.txt: 1 line, 1 problem\n"));

    // Zero bytes that start in the first block or after it, to the end.
    const std::string zero_tail_told = "from line 3 the file is zero bytes (a file cut by a crash?)";
    for (std::size_t zeros : {std::size_t{500000}, std::size_t{1}}) {
        std::string text = "Dagger 4 1 0 10 2 0 0 0 50 1 0\n" + std::string(zeros == 1 ? 400000 : 0, 'x') +
                           " 1 2 3 4 5 6 7 8 9 10 11\n" + std::string(zeros, '\0');
        folder.write("zeros.txt", text);
        ToolRun run = run_tool(folder.path, "check_weapons", {"zeros.txt"}, "");
        EXPECT_NE(run.out.find(zero_tail_told), std::string::npos) << zeros;
        EXPECT_EQ(run.out.find("binary data"), std::string::npos) << zeros;
    }
    // The same sort of run with one letter after it. The message speaks of zeros to the end of the
    // file, so a last byte that is not zero must keep it from being told.
    folder.write("zeros.txt",
                 "Dagger 4 1 0 10 2 0 0 0 50 1 0\nAxe 1 2 3 4 5 6 7 8 9 10 11\n" + std::string(300000, '\0') + "x");
    ToolRun not_to_the_end = run_tool(folder.path, "check_weapons", {"zeros.txt"}, "");
    EXPECT_EQ(not_to_the_end.out.find("the file is zero bytes"), std::string::npos);
}

// Lines that look clean or nearly so: a line told nothing of after a clean
// one, where the checker may take it for plain, is told nothing of alone
// too, where line 1 is always explained.
TEST(CheckWeapons, ALineToldNothingOfIsCleanWhereverItStands)
{
    // The seed is fixed, so a line that fails comes up again in the next run of the same build.
    std::mt19937 random(28);
    // Each entry has the same chance, so one listed twice, such as the single space in gaps or the
    // line feed in ends, comes up twice as often.
    auto pick = [&](const std::vector<std::string>& choices) { return choices[random() % choices.size()]; };
    const std::vector<std::string> name_starts{"Axe", "_Bow", "Club", "x"};
    const std::vector<std::string> name_ends{"", "_2", "\"", "'", ":", ",", ";", "e", "\xC3\xA9", "#"};
    const std::vector<std::string> gaps{" ", " ", "  ", "\t", "\t\t", " \t", "\t ", "\r", "\v"};
    const std::vector<std::string> numbers{"0",     "7",      "-3", "+12", "300", "9999", "10000", "32767",
                                           "32768", "-32768", "-",  "+",   "1.5", "3x",   "0012",  "65536"};
    const std::vector<std::string> ends{"\n", "\n", "\r\n", " \n", " 5\n", " #c\n", "\r \n", "\r5\n", "x\n"};
    const std::string clean = "Dagger 4 1 0 10 2 0 0 0 50 1 0\n";
    constexpr int LINES = 300;
    std::vector<std::string> lines;
    std::string table;
    for (int i = 0; i < LINES; ++i) {
        std::string line = pick(name_starts) + pick(name_ends);
        // About three lines in four have the right eleven values; the rest have 10, 11 or 12.
        // Enough lines must stay nearly clean, or few would be told nothing of and the test would
        // check little.
        std::size_t values = random() % 4 == 0 ? 10 + random() % 3 : 11;
        for (std::size_t value = 0; value < values; ++value) {
            line += (random() % 3 == 0 ? pick(gaps) : " ") + (random() % 3 == 0 ? pick(numbers) : "5");
        }
        // Each ending holds exactly one line feed, at its end, and no other list holds any. The
        // line numbers reckoned below depend on this.
        line += random() % 2 == 0 ? pick(ends) : "\n";
        lines.push_back(line);
        table += clean + line;
    }
    ScratchFolder folder;
    folder.write("w.txt", table);
    ToolRun together = run_tool(folder.path, "check_weapons", {"--all"}, "");
    int silent = 0;
    for (int i = 0; i < LINES; ++i) {
        std::string told = "w.txt:" + std::to_string(2 * i + 2) + ":";
        if (together.out.find(told) != std::string::npos) {
            continue;
        }
        ++silent;
        folder.write("alone.txt", lines[i]);
        ToolRun alone = run_tool(folder.path, "check_weapons", {"alone.txt"}, "");
        EXPECT_EQ(alone.out, as_printed("alone.txt: 1 line, 0 problems\n")) << testing::PrintToString(lines[i]);
    }
    // If the checker found fault with all 300 lines, the loop would have compared nothing.
    EXPECT_GT(silent, 0);
}

// One command line and what both programs must do with it: the exit status, whether standard
// output starts with the usage, and whether anything is written to standard error.
struct CommandCase {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    bool usage_on_out;
    bool message_on_err;
};

// Run for both programs, since they share these rules. Status 2 means the command could not be
// carried out, apart from 1, which means problems were found in the file.
TEST(Companions, CommandLine)
{
    const std::vector<CommandCase> cases{
        {"-h", {"-h"}, 0, true, false},
        {"--version", {"--version"}, 0, false, false},
        {"--help", {"--help"}, 0, true, false},
        {"unknown option", {"--verbose"}, 2, false, true},
        {"second file", {"a", "b"}, 2, false, true},
        {"missing file", {"absent"}, 2, false, true},
        {"directory", {"."}, 2, false, true},
        {"-- before a file named like an option", {"--", "-h"}, 2, false, true},
    };
    for (const char* program : {"check_weapons", "dump_weapons"}) {
        for (const CommandCase& command : cases) {
            // The folder is new and empty for each run, so "absent" does not exist, nor does a
            // file named "-h": after "--" that name must fail to open rather than print the help.
            ScratchFolder folder;
            ToolRun run = run_tool(folder.path, program, command.arguments, "");
            std::string label = std::string(program) + " " + command.label;
            EXPECT_TRUE(run.exited && run.exit_status == command.status) << label;
            // Searching backwards from position 0 can match at the very start alone, so this asks
            // whether the output begins with the text.
            EXPECT_EQ(run.out.rfind("usage: " + std::string(program), 0) == 0, command.usage_on_out) << label;
            EXPECT_EQ(!run.err.empty(), command.message_on_err) << label;
            if (command.arguments[0] == "--version") {
                EXPECT_EQ(run.out, as_printed(std::string(program) + " " + PROJECT_VERSION_TEXT + "\n"));
            }
            if (command.arguments[0] == "--verbose") {
                EXPECT_EQ(run.err.rfind(std::string(program) + ": unknown option --verbose", 0), 0U) << run.err;
            }
        }
    }
}

// The names and values of each record, without the bytes behind each name.
std::vector<std::string> meaning_of(const std::string& records)
{
    std::vector<std::string> meanings;
    // Bytes after the last whole record are left out, so a caller that cares about a part record
    // must compare the sizes as well, as expect_round_trip does.
    for (std::size_t at = 0; at + RECORD_SIZE <= records.size(); at += RECORD_SIZE) {
        const char* record = records.data() + at;
        // The length is bounded by the field, so a name that fills it with no zero byte is taken
        // whole and the values are not read as part of it.
        std::string name(record, strnlen(record, NAME_FIELD_SIZE));
        // The name ends before its first zero byte, so the zero put after it marks clearly where
        // the values start, and two different records cannot give the same string.
        meanings.push_back(name + '\0' + std::string(record + NAME_FIELD_SIZE, VALUE_COUNT * VALUE_SIZE));
    }
    return meanings;
}

// Each line of `text`, split at `line_end`, with its fields separated by
// one space and no space around them.
std::string spaced_once(const std::string& text, const std::string& line_end)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(line_end, at);
        // A last line without a line end still counts. The step below then moves past the end of
        // the text, which ends the loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::istringstream fields(text.substr(at, end - at));
        std::string field;
        std::string line;
        // Reading by fields drops the padding: "Axe      1      2" becomes "Axe 1 2". A blank line
        // comes out as an empty line, so lines are not lost.
        while (fields >> field) {
            line += (line.empty() ? "" : " ") + field;
        }
        out += line + "\n";
        at = end + line_end.size();
    }
    return out;
}

// Converts the table, dumps the result, converts the dump and compares the two weapon.dat files. A
// failed ASSERT leaves this function but not the test that called it.
void expect_round_trip(const std::string& table, const char* label)
{
    ScratchFolder folder;
    folder.write("w.txt", table);
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0) << label;
    // Read before the second conversion, which writes weapon.dat again.
    std::string first = folder.read("weapon.dat");

    // The output goes straight to a file, as a user would redirect it, and its bytes take the
    // place of w.txt unaltered.
    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "", (folder.path / "dumped.txt").string());
    EXPECT_TRUE(dump.exited && dump.exit_status == 0) << label << dump.err;
    fs::rename(folder.path / "dumped.txt", folder.path / "w.txt");
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0) << label;
    std::string second = folder.read("weapon.dat");

    EXPECT_EQ(first.size(), second.size()) << label;
    // Compared inside EXPECT_TRUE so that a failure prints the label and not two lists of 100000
    // records. Bytes behind the names may differ, as a name's zero ends what it means.
    EXPECT_TRUE(meaning_of(first) == meaning_of(second)) << label;
}

TEST(DumpWeapons, RoundTripOfTheExampleTable)
{
    expect_round_trip(read_file(EXAMPLE_TABLE), "example");
}

TEST(DumpWeapons, RoundTripOfALargeGeneratedTable)
{
    std::mt19937 random(20261222);
    // Three of the longest word joined by underscores make 26 bytes, well within the 51 of the
    // name field, so no name is cut. One word holds a lone byte above 0x7F, as a Windows code page
    // stores a letter.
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
            // Covers all 16-bit values: a remainder of 0 gives -32768 and 65535 gives 32767. The
            // cast comes before the subtraction because the generator's type is unsigned and would
            // wrap instead of going below zero.
            table += std::to_string(static_cast<int>(random() % 65536) - 32768);
        }
        table += "\n";
    }
    expect_round_trip(table, "generated");

    // And the dump says what the table said, not only what a second
    // conversion reads back the same way.
    ScratchFolder folder;
    folder.write("w.txt", table);
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
    // The texts can be compared byte for byte because the table is already in the form the dump
    // uses: underscores between words, one space between fields, numbers with no plus sign or
    // leading zeros.
    EXPECT_TRUE(as_printed(spaced_once(dump.out, tool_line_end())) == as_printed(table))
        << "the dump differs from the generated table";
}

// Pins the columns exactly. The ten letters of the name are padded to 20 and each value takes
// seven, so 9 has 16 spaces before it and -32768, the widest, keeps one.
TEST(DumpWeapons, PrintsTheLayoutOfW_txt)
{
    ScratchFolder folder;
    folder.write("w.txt", "Long_sword 9 3 1 35 4 0 0 0 300 -32768 32767\n");
    run_tool(folder.path, "convert_weapons", {}, "c");
    ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
    EXPECT_EQ(dump.out, as_printed("Long_sword                9      3      1     35      4      0      0      0    "
                                   "300 -32768  32767\n"));
}

// A stored name that w.txt cannot carry back, how the dump must show it all the same, and a piece
// of the reason given on standard error.
struct RefusalCase {
    const char* label;
    std::string name_field; // the name's bytes; the rest of the 51 are zero
    std::string printed_name;
    std::string why;
};

std::string record_named(const std::string& name_field)
{
    std::string record(RECORD_SIZE, '\0');
    // As many bytes are replaced as are put in, so the record keeps its size. A name of 51 bytes
    // fills the field and leaves no zero byte; a longer one would run into the values.
    record.replace(0, name_field.size(), name_field);
    // This is the low byte of the first value, which is stored low byte first.
    record[NAME_FIELD_SIZE] = 7; // value 1 is 7, the rest 0
    return record;
}

// Refusing does not mean stopping: the record is still printed, with escapes where needed, while
// the exit status becomes 1 and a message names the record.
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
        // A sound record goes first, so the message must number the faulty one 2 and the line
        // before it must still be printed.
        folder.write("weapon.dat", record_named("Axe") + record_named(refusal.name_field));
        ToolRun dump = run_tool(folder.path, "dump_weapons", {}, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == 1) << refusal.label;
        // Skips the first record's line. Only the start of the second is compared, as padding and
        // values follow the name.
        std::string second_line = dump.out.substr(dump.out.find(tool_line_end()) + tool_line_end().size());
        EXPECT_EQ(second_line.substr(0, refusal.printed_name.size()), refusal.printed_name) << refusal.label;
        EXPECT_EQ(dump.err.rfind("weapon.dat: record 2: ", 0), 0U) << refusal.label << ": " << dump.err;
        EXPECT_NE(dump.err.find(refusal.why), std::string::npos) << refusal.label << ": " << dump.err;
    }
}

// A record takes 73 bytes: 51 of name and eleven values of two. The second is cut at 30, inside
// its name, and must be reported without holding back the first.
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

// Enough records for many blocks of standard output.
std::string large_weapon_dat()
{
    std::string records;
    // Each record prints as 98 bytes with its line feed, 20 for the name and 77 for the values, so
    // 2000 make about 196000 bytes, far beyond the 8192-byte limit used below.
    for (int i = 0; i < 2000; ++i) {
        std::string record(RECORD_SIZE, '\0');
        std::string name = "Weapon" + std::to_string(i);
        record.replace(0, name.size(), name);
        records += record;
    }
    return records;
}

// A way for standard output to fail and how the program must end. With a null reason, standard
// error must stay empty.
struct OutputFailureCase {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    RunOptions options;
    int status;         // -1: ended by SIGPIPE, as a filter is
    const char* reason; // on standard error after "PROGRAM: error writing standard output: "; null for none
};

TEST(Companions, EveryFailedWriteOfTheOutputIsTold)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "needs /dev/full, resource limits and pipes";
    }
    RunOptions full;
    // Linux refuses each write to this device for lack of space, so even the short help text must
    // have its failure noticed.
    full.output_file = "/dev/full";
    RunOptions limited; // fails part way, after some blocks went out
    // A write past the limit also raises SIGXFSZ, whose default action ends the process; the
    // status and message expected here need the program to outlive it and see the write fail.
    limited.file_size_limit = 8192;
    RunOptions gone_reader;
    gone_reader.output_to_closed_pipe = true;
    RunOptions gone_reader_ignored = gone_reader;
    // With the signal ignored, the write to the closed pipe fails with an error instead of ending
    // the program. That is expected to finish quietly with status 0: a reader that has left is not
    // a failure to report.
    gone_reader_ignored.ignored_signals = {SIGPIPE};
    const std::vector<OutputFailureCase> cases{
        {"dump to a full disk", "dump_weapons", {}, full, 2, "No space left on device"},
        {"dump past the file-size limit", "dump_weapons", {}, limited, 2, "File too large"},
        {"check to a full disk", "check_weapons", {}, full, 2, "No space left on device"},
        {"check past the file-size limit", "check_weapons", {"--all"}, limited, 2, "File too large"},
        {"help to a full disk", "check_weapons", {"--help"}, full, 2, "No space left on device"},
        {"dump to a reader that has gone", "dump_weapons", {}, gone_reader, -1, nullptr},
        {"dump to a reader that has gone, SIGPIPE ignored", "dump_weapons", {}, gone_reader_ignored, 0, nullptr},
    };
    // Taken by copy, since the output file may be filled in below for this run.
    for (OutputFailureCase failure : cases) {
        ScratchFolder folder;
        folder.write("weapon.dat", large_weapon_dat());
        std::string table;
        // 2000 empty lines, so that --all has a problem to print for line after line and passes
        // the size limit. Both input files are written whichever program runs.
        for (int i = 0; i < 2000; ++i) {
            table += "\n";
        }
        folder.write("w.txt", table);
        // The size limit holds for regular files and not for pipes, so the limited cases, which
        // name no destination, are sent to a file here.
        if (failure.options.output_file.empty() && !failure.options.output_to_closed_pipe) {
            failure.options.output_file = (folder.path / "out.txt").string();
        }
        ToolRun run = run_tool(folder.path, failure.program, failure.arguments, "", failure.options);
        if (failure.status < 0) {
            EXPECT_TRUE(!run.exited && run.signal == SIGPIPE) << failure.label;
        } else {
            EXPECT_TRUE(run.exited && run.exit_status == failure.status) << failure.label << ": " << run.exit_status;
        }
        std::string told = failure.reason == nullptr ? ""
                                                     : std::string(failure.program) +
                                                           ": error writing standard output: " + failure.reason + "\n";
        EXPECT_EQ(run.err, told) << failure.label;
    }
}

// File names and quoted names come from outside, and a raw escape sequence in them would act on
// the terminal that shows the message. The output here is captured, so escaping must not depend on
// standard output being a terminal.
TEST(Companions, FileNamesAndQuotesReachNoTerminalAsControls)
{
    ScratchFolder folder;
    // Windows allows no control character in a file name.
    bool emulated = std::getenv("WEAPONS_RUNNER") != nullptr;
    const std::string name = emulated ? "w.txt" : "w\x1b]0;x\x07\xc2\x9b.txt";
    // The name mixes a backslash and a quote, escaped with a backslash; the euro sign, shown
    // whole; C2 9B, valid UTF-8 for a control character; and a lone 9B, which makes the table not
    // UTF-8.
    folder.write(name, "A\\\"\xe2\x82\xac\xc2\x9b\x9b 1 x\n");
    ToolRun run = run_tool(folder.path, "check_weapons", {name}, "");
    const std::string shown = emulated ? "w.txt" : R"(w\x1B]0;x\x07\xC2\x9B.txt)";
    EXPECT_EQ(run.out, as_printed(shown +
                                  ":1: the table is not UTF-8 (a Windows code page?): the game may show "
                                  "its names differently\n" +
                                  shown + ":1: name \"A\\\\\\\"\xe2\x82\xac\\xC2\\x9B\\x9B\" holds a control byte\n" +
                                  shown + ":1: value 2 is \"x\", not a number; values 2 to 11 are zero\n" + shown +
                                  ": 1 line, 3 problems\n"));
    // The sequence would clear the screen if printed raw. The match stops before the system's own
    // reason, whose wording is not fixed here.
    ToolRun missing = run_tool(folder.path, "dump_weapons", {"\x1b[2J"}, "");
    EXPECT_EQ(missing.err.rfind("dump_weapons: cannot open \\x1B[2J: ", 0), 0U) << missing.err;
}

// The companions open their file as the converter opens w.txt: a root run
// is not led by another user's link to a file of root's.
TEST(Companions, RootIsNotLedByAnotherUsersLink)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr || geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run as root through another user's link";
    }
    ScratchFolder root_only;
    root_only.write("w.txt", "Axe 1 2 3 4 5 6 7 8 9 10 11\n");
    // Makes the weapon.dat that dump_weapons is to read through the links.
    ASSERT_EQ(run_tool(root_only.path, "convert_weapons", {}, "c").exit_status, 0);
    ScratchFolder shared;
    ASSERT_EQ(chmod(shared.path.c_str(), 0777), 0);
    for (const char* name : {"w.txt", "weapon.dat"}) {
        ASSERT_EQ(chmod((root_only.path / name).c_str(), 0600), 0);
        fs::create_symlink(root_only.path / name, shared.path / name);
        fs::create_symlink(root_only.path / name, shared.path / (std::string("root-") + name));
        // lchown changes the owner of the link itself. chown would follow it and give away root's
        // file, and the link would still be root's.
        ASSERT_EQ(lchown((shared.path / name).c_str(), 65534, 65534), 0);
    }
    struct LinkRun {
        const char* program;
        const char* file;
    };
    for (const LinkRun& link : {LinkRun{"check_weapons", "w.txt"}, LinkRun{"dump_weapons", "weapon.dat"}}) {
        ToolRun refused = run_tool(shared.path, link.program, {link.file}, "");
        EXPECT_EQ(refused.exit_status, 2) << link.program;
        EXPECT_EQ(refused.out, "") << link.program;
        EXPECT_EQ(refused.err, std::string(link.program) + ": cannot open " + link.file +
                                   ": a link owned by another user (make the link as root, or run in the folder "
                                   "it leads to)\n")
            << link.program;
        // The same target through a link root owns is followed, which shows that the refusal above
        // turned on the link's owner and not on the file or on links as such.
        ToolRun followed = run_tool(shared.path, link.program, {std::string("root-") + link.file}, "");
        EXPECT_EQ(followed.exit_status, 0) << link.program << ": " << followed.err;
    }
}

// name_converts_back does not count a byte that is not UTF-8 as a fault, so the status must be 0,
// and the byte must come out raw where a terminal would get \x92.
TEST(DumpWeapons, C1BytesPassToAFileAsTheyAre)
{
    // A Windows code page's apostrophe (0x92) must come back the same.
    ScratchFolder folder;
    std::string record(RECORD_SIZE, '\0');
    record.replace(0, 6, "Rock\x92s");
    folder.write("weapon.dat", record);
    ToolRun run = run_tool(folder.path, "dump_weapons", {}, "");
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 6), "Rock\x92s");
}

// Runs dump_weapons in `folder` with a pseudo-terminal as its standard
// output; returns what the terminal received, without the carriage
// returns that the terminal adds before each line feed.
std::string dump_on_terminal(const ScratchFolder& folder, int* status)
{
    int screen = -1;
    int terminal = -1;
    if (openpty(&screen, &terminal, nullptr, nullptr, nullptr) != 0) {
        // The text cannot equal the expected table, so the caller's comparison fails and shows it.
        return "openpty failed";
    }
    std::string program = tool_path("dump_weapons");
    pid_t child = fork();
    if (child == 0) {
        // Standard error is left as the test's own, so messages of the program do not mix into the
        // captured screen.
        dup2(terminal, STDOUT_FILENO);
        if (chdir(folder.path.c_str()) == 0) {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        // Reached when chdir or execl fails. _exit ends the child at once, without running the
        // rest of the tests or flushing buffers copied from the parent, and 127 fails the caller's
        // status check.
        _exit(127);
    }
    // The parent must let go of its copy: while any process holds this end open, the read below
    // would wait forever instead of ending when the program has gone.
    close(terminal);
    std::string shown;
    char bytes[256];
    ssize_t count = 0;
    while ((count = read(screen, bytes, sizeof bytes)) > 0) { // EIO once the program has gone
        shown.append(bytes, static_cast<std::size_t>(count));
    }
    close(screen);
    // Waited for after the reading: a program with more output than the terminal's buffer holds
    // would block on its write, and neither side would move on.
    waitpid(child, status, 0);
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    return shown;
}

// A stored name and its picture on the screen. The columns are given by hand, not taken from the
// code under test, since bytes, characters and columns all differ.
struct TerminalNameCase {
    std::string name;    // as stored, spaces and all
    std::string shown;   // as the terminal should receive it
    std::size_t columns; // what it takes there
};

// On a terminal, names in any script are shown whole and the columns line
// up by what each character takes; controls, C1 and bidirectional ones
// too, are escaped.
TEST(DumpWeapons, NamesReachATerminalWholeAndInColumns)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "runs the program on a POSIX pseudo-terminal";
    }
    const std::vector<TerminalNameCase> cases{
        {"\xc3\x89p\xc3\xa9"
         "e",
         "\xc3\x89p\xc3\xa9"
         "e",
         4},
        {"Stra\xc3\x9f"
         "e",
         "Stra\xc3\x9f"
         "e",
         6},
        {"\xd0\x9c\xd0\xb5\xd1\x87 \xd0\xa1", "\xd0\x9c\xd0\xb5\xd1\x87_\xd0\xa1", 5},
        {"\xe5\x88\x80 \xe5\x89\xa3", "\xe5\x88\x80_\xe5\x89\xa3", 5},           // wide
        {"Rock\xe2\x80\x99s \xe2\x82\xac", "Rock\xe2\x80\x99s_\xe2\x82\xac", 8}, // ’ and €
        {"E\xcc\x81pe\xcc\x81"
         "e",
         "E\xcc\x81pe\xcc\x81"
         "e",
         4},                                                                               // combining accents
        {"\xf0\x9f\x97\xa1\xef\xb8\x8f Dagger", "\xf0\x9f\x97\xa1\xef\xb8\x8f_Dagger", 8}, // emoji, variation selector
        {"A\x9b"
         "B\xc2\x9b"
         "C",
         R"(A\x9BB\xC2\x9BC)", 15}, // lone byte, C1 control
        {"x\xe2\x80\xae"
         "y\xe2\x81\xa6"
         "z",
         "x\\u{202E}y\\u{2066}z", 19}, // bidirectional controls
        {"Great\xc2\xad"
         "sword",
         "Great\xc2\xad"
         "sword",
         11}, // a soft hyphen takes a column, as terminals show it
    };
    std::string records;
    for (const TerminalNameCase& name : cases) {
        records += record_named(name.name);
    }
    // record_named gives value 1 the value 7 and the rest 0.
    std::string lines;
    for (const TerminalNameCase& name : cases) {
        // The names are padded to the 20 columns of the table. The subtraction is unsigned, so a
        // case wider than 20 would ask for a huge string; the widest here takes 19.
        lines += name.shown + std::string(20 - name.columns, ' ') + "      7";
        for (int value = 2; value <= 11; ++value) {
            lines += "      0";
        }
        lines += "\n";
    }
    ScratchFolder folder;
    folder.write("weapon.dat", records);
    int status = 0;
    std::string shown = dump_on_terminal(folder, &status);
    // Status 0 although some names are shown with escapes: the control fault is set for bytes
    // below 0x80 alone, and these names would convert back from a file unchanged.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shown, lines);
}
