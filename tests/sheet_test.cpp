// The table in a spreadsheet and back: dump_weapons --csv and --tsv, and
// import_weapons, end to end.
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lays out one record the way weapon.dat holds it: the name at the front, value 1 right behind the
// name field. Concatenating several results gives a file of several weapons. The name must fit in
// the name field, since it is copied without a check and would otherwise run into the values.
std::string record_named(const std::string& name_field, int first_value = 7)
{
    // Starting from zeros ends the name with a zero byte and sets values 2 to 11 to 0, which is
    // why the expected rows below read 7,0,0 and so on.
    std::string record(RECORD_SIZE, '\0');
    record.replace(0, name_field.size(), name_field);
    // Going through unsigned gives a negative value its two's complement bits before the shift: -1
    // becomes the bytes FF FF, and 7 becomes 07 00.
    auto bits = static_cast<unsigned>(first_value); // value 1, little-endian; the rest 0
    record[NAME_FIELD_SIZE] = static_cast<char>(bits & 0xFFU);
    record[NAME_FIELD_SIZE + 1] = static_cast<char>((bits >> 8U) & 0xFFU);
    return record;
}

// The UTF-8 byte order mark. A dump is expected to start with it unless --no-bom is given or some
// name is not valid UTF-8.
const std::string BOM = "\xEF\xBB\xBF";
// The twelve default column names with commas. The semicolon and tab cases spell out their own
// header, because the separator is part of the text.
const std::string HEADER = "Name,Value 1,Value 2,Value 3,Value 4,Value 5,Value 6,Value 7,Value 8,Value 9,Value "
                           "10,Value 11\n";

} // namespace

// Runs dump_weapons once per case on a weapon.dat built in memory. Standard output must match in
// full, while standard error need contain just one telling fragment. The last case shows that
// status 1 does not mean an empty output: the table is still printed, with the doubtful name
// escaped.
TEST(DumpSheet, FormsOfTheSheet)
{
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string weapon_dat;
        std::string out;
        std::string err_holds; // empty: nothing on standard error
        int status;
    };
    const std::string header_tab = "Name\tValue 1\tValue 2\tValue 3\tValue 4\tValue 5\tValue 6\tValue 7\tValue "
                                   "8\tValue 9\tValue 10\tValue 11\n";
    // A cell is quoted if it holds the separator in use or a quote, and inner quotes are doubled:
    // with commas, Bow, "long" becomes "Bow, ""long""", while with semicolons a;b is quoted and
    // c,d is not. Spaces at a name's edges turn into underscores but inner ones stay, so " Lead
    // two " gives _Lead  two_. A real underscore would then be read back as a space, so it is
    // written \x5F and the run ends with 1. The lone byte 92 is not valid UTF-8, so that output
    // carries no mark.
    const std::vector<Case> cases{
        {"csv",
         {"--csv"},
         record_named("Short sword") + record_named("Bow, \"long\""),
         BOM + HEADER + "Short sword,7,0,0,0,0,0,0,0,0,0,0\n\"Bow, \"\"long\"\"\",7,0,0,0,0,0,0,0,0,0,0\n",
         "",
         0},
        {"semicolons",
         {"--csv=;"},
         record_named("a;b") + record_named("c,d"),
         BOM + "Name;Value 1;Value 2;Value 3;Value 4;Value 5;Value 6;Value 7;Value 8;Value 9;Value 10;Value 11\n" +
             "\"a;b\";7;0;0;0;0;0;0;0;0;0;0\nc,d;7;0;0;0;0;0;0;0;0;0;0\n",
         "",
         0},
        {"tsv, edges as underscores",
         {"--tsv"},
         record_named(" Lead  two "),
         BOM + header_tab + "_Lead  two_\t7\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n",
         "",
         0},
        {"no mark asked",
         {"--csv", "--no-bom"},
         record_named("Axe", -1),
         HEADER + "Axe,-1,0,0,0,0,0,0,0,0,0,0\n",
         "",
         0},
        {"not UTF-8: no mark, told",
         {"--csv"},
         record_named("Sm\x92s"),
         HEADER + "Sm\x92s,7,0,0,0,0,0,0,0,0,0,0\n",
         "weapon.dat: the names are not all UTF-8",
         0},
        {"names a spreadsheet changes",
         {"--csv"},
         record_named("007") + record_named("Jan1") + record_named("=A1"),
         BOM + HEADER + "007,7,0,0,0,0,0,0,0,0,0,0\nJan1,7,0,0,0,0,0,0,0,0,0,0\n=A1,7,0,0,0,0,0,0,0,0,0,0\n",
         "weapon.dat: record 3: a spreadsheet would read the name \"=A1\" as a formula; import the Name column as "
         "Text",
         0},
        {"a name that does not convert back",
         {"--csv"},
         record_named("Long_sword"),
         BOM + HEADER + "Long\\x5Fsword,7,0,0,0,0,0,0,0,0,0,0\n",
         "weapon.dat: record 1: the name holds an underscore",
         1},
    };
    for (const Case& test : cases) {
        // A new folder for each case, so that no file of the case before can be read by mistake.
        ScratchFolder folder;
        folder.write("weapon.dat", test.weapon_dat);
        ToolRun dump = run_tool(folder.path, "dump_weapons", test.arguments, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == test.status) << test.label << ": " << dump.err;
        EXPECT_EQ(dump.out, as_printed(test.out)) << test.label;
        // Searching for an empty text succeeds on any output, so a case that expects silence needs
        // this exact comparison instead.
        if (test.err_holds.empty()) {
            EXPECT_EQ(dump.err, "") << test.label;
        } else {
            EXPECT_NE(dump.err.find(test.err_holds), std::string::npos) << test.label << ": " << dump.err;
        }
    }
}

// The header of a new dump can be taken from an earlier sheet. Just the first twelve names are
// used, so Notes is dropped, and the old row Axe 1 has no effect: the value 7 comes from
// weapon.dat.
TEST(DumpSheet, HeaderOfAnEarlierSheet)
{
    ScratchFolder folder;
    folder.write("weapon.dat", record_named("Axe"));
    // Its own names, in UTF-16 as Excel saves "Unicode text", and a notes column beyond the twelve.
    std::string header = "Waffe\tA\tB\tC\tD\tE\tF\tG\tH\tI\tJ\tK\tNotes\r\nAxe\t1\r\n";
    // The little-endian mark, then a zero byte after each character, so W becomes 57 00. This
    // widening is right for ASCII text alone, which the header is.
    std::string utf16 = "\xFF\xFE";
    for (char byte : header) {
        utf16 += byte;
        utf16 += '\0';
    }
    folder.write("earlier.txt", utf16);
    ToolRun dump = run_tool(folder.path, "dump_weapons", {"--csv", "--header", "earlier.txt"}, "");
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    // Neither the encoding nor the separator of the earlier sheet carries over: UTF-16 with tabs
    // goes in, UTF-8 with commas comes out.
    EXPECT_EQ(dump.out, as_printed(BOM + "Waffe,A,B,C,D,E,F,G,H,I,J,K\nAxe,7,0,0,0,0,0,0,0,0,0,0\n"));
}

// Mistakes in the arguments end with 2, apart from the 1 of a name that does not convert back, and
// must leave standard output empty so that a redirected file holds no half table.
TEST(DumpSheet, CommandLineMistakes)
{
    // In turn: two forms at once, a separator of two characters, a quote as separator, two sheet
    // options without --csv or --tsv, --header with no file after it, and a header file that does
    // not exist.
    const std::vector<std::vector<std::string>> mistakes{
        {"--csv", "--tsv"},
        {"--csv=12"},
        {"--csv=\""},
        {"--no-bom"},
        {"--header", "x.csv"},
        {"--csv", "--header"},
        {"--csv", "--header", "absent.csv"},
    };
    for (const std::vector<std::string>& arguments : mistakes) {
        ScratchFolder folder;
        // A good weapon.dat is in place, so a failure can come from the arguments alone.
        folder.write("weapon.dat", record_named("Axe"));
        ToolRun dump = run_tool(folder.path, "dump_weapons", arguments, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == 2) << arguments.back();
        EXPECT_EQ(dump.out, "") << arguments.back();
        EXPECT_NE(dump.err, "") << arguments.back();
    }
}

namespace {

// The line of w.txt that import_weapons writes for `name` and values 1 to 11.
std::string table_line(const std::string& word, const std::string& notes = "")
{
    std::string line = word;
    // The name column is 20 bytes wide: Short_sword has 11, so 9 spaces follow. The test on the
    // size keeps the unsigned subtraction from wrapping for a longer name, which gets no padding.
    line.append(word.size() < 20 ? 20 - word.size() : 0, ' ');
    for (int value = 1; value <= 11; ++value) {
        std::string digits = std::to_string(value);
        // Values are right-aligned in 7 columns: 1 gets six spaces and 11 gets five. With at most
        // two digits here the subtraction cannot go below zero.
        line.append(7 - digits.size(), ' ');
        line += digits;
    }
    return line + notes + "\n";
}

// The same values 1 to 11 that table_line writes. A change to one needs the same change in the
// other, or the expected tables no longer match the sheets.
const std::string VALUES = "1,2,3,4,5,6,7,8,9,10,11";

// Encodes ASCII text as UTF-16 behind its byte order mark. A in big-endian order is 00 41, in
// little-endian order 41 00. Bytes above 7F would come out wrong, as each byte is taken for a
// whole character.
std::string utf16(const std::string& ascii, bool big_endian)
{
    std::string units = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char byte : ascii) {
        // The braces matter: they build a string of exactly these two characters. With parentheses
        // the first argument would be read as a repeat count.
        units += big_endian ? std::string{'\0', byte} : std::string{byte, '\0'};
    }
    return units;
}

} // namespace

// Each case is one way a spreadsheet may save the same kind of table, and each must succeed with
// status 0. The result goes to w.txt, standard output stays empty, and standard error is compared
// in full, so an unexpected warning fails the case too.
TEST(ImportSheet, WhatSpreadsheetsSave)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string sheet;
        std::string table;
        std::string err; // the whole of standard error
    };
    const std::string tabs = "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11";
    const std::string semicolons = "1;2;3;4;5;6;7;8;9;10;11";
    // Bare cells lose the spaces at their edges, quoted ones keep them, and spaces that are kept
    // become underscores: "␠Lead" in quotes gives _Lead. A first row of twelve numbers looks like
    // data, so it takes --header to drop it. Cells beyond the twelfth become a comment, joined by
    // a bar: Tier 2 and heavy give " # Tier 2 | heavy", while empty extra cells add nothing. With
    // --empty-is-zero, both the gap after 1 and the one after 10 turn into 0. In the last case 007
    // is written as 7 and +4 as 4.
    const std::vector<Case> cases{
        {"header row dropped and told",
         {},
         "Name,Value 1\nShort sword," + VALUES + "\n",
         table_line("Short_sword"),
         "w.csv:1: header row, not a weapon\n"},
        {"header forced",
         {"--header"},
         "1,2,3,4,5,6,7,8,9,10,11,12\nAxe," + VALUES + "\n",
         table_line("Axe"),
         "w.csv:1: header row, not a weapon\n"},
        {"no header", {"--no-header"}, "Axe," + VALUES + "\n", table_line("Axe"), ""},
        {"BOM, CRLF, no last line end, spaces trimmed",
         {},
         "\xEF\xBB\xBF  Bow  ," + VALUES + "\r\nAxe," + VALUES,
         table_line("Bow") + table_line("Axe"),
         ""},
        {"quoted: edges kept, quotes and separators",
         {},
         "\" Lead\"," + VALUES + "\n\"The \"\"Axe\"\", long\"," + VALUES + "\n",
         table_line("_Lead") + table_line("The_\"Axe\",_long"),
         ""},
        {"semicolons, Excel's separator line", {}, "sep=;\r\na,b;" + semicolons + "\r\n", table_line("a,b"), ""},
        {"tabs, CR line ends", {}, "Axe\t" + tabs + "\rBow\t" + tabs + "\r", table_line("Axe") + table_line("Bow"), ""},
        {"UTF-16 LE", {}, utf16("Axe\t" + tabs + "\r\n", false), table_line("Axe"), ""},
        {"UTF-16 BE", {}, utf16("Axe\t" + tabs + "\r\n", true), table_line("Axe"), ""},
        {"notes kept",
         {},
         "Axe," + VALUES + ",Tier 2,heavy\nBow," + VALUES + ",,\"\"\n",
         table_line("Axe", " # Tier 2 | heavy") + table_line("Bow"),
         ""},
        {"notes dropped", {"--drop-extra"}, "Axe," + VALUES + ",Tier 2\n", table_line("Axe"), ""},
        {"trailing empty cells and rows", {}, "Axe," + VALUES + ",,,\n,,,,\n\n", table_line("Axe"), ""},
        {"separator forced", {"--separator", ";"}, "a,b;" + semicolons + "\n", table_line("a,b"), ""},
        {"empty is zero",
         {"--empty-is-zero"},
         "Axe,1,,3,4,5,6,7,8,9,10,\n",
         "Axe                       1      0      3      4      5      6      7      8      9     10      0\n",
         ""},
        {"limits and leading zeros",
         {},
         "Axe,-32768,32767,007,+4,5,6,7,8,9,10,11\n",
         "Axe                  -32768  32767      7      4      5      6      7      8      9     10     11\n",
         ""},
    };
    for (const Case& test : cases) {
        ScratchFolder folder;
        folder.write("w.csv", test.sheet);
        std::vector<std::string> arguments = test.options;
        // The sheet comes after the options, so that --separator still finds its own value right
        // behind it.
        arguments.emplace_back("w.csv");
        ToolRun run = run_tool(folder.path, "import_weapons", arguments, "");
        EXPECT_TRUE(run.exited && run.exit_status == 0) << test.label << ": " << run.err;
        // The table is compared byte for byte, column widths included, while the expected messages
        // first go through as_printed.
        EXPECT_EQ(folder.read("w.txt"), test.table) << test.label;
        EXPECT_EQ(run.err, as_printed(test.err)) << test.label;
        EXPECT_EQ(run.out, "") << test.label;
    }
}

// Every refusal of a sheet's content must end with status 1, say where the mistake is, and leave
// the folder as it was. The existing w.txt is the witness: one row accepted and written early
// would change it.
TEST(ImportSheet, RefusalsAreToldWhereTheyAreAndNothingIsWritten)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string sheet;
        std::string err_holds;
    };
    // One byte too many: a name of 50 bytes passes in the round trip below. The message quotes
    // just the first 20 bytes of it.
    const std::string long_name(51, 'n');
    // Places read as file:row:column, with the column also given as a letter. Column 1 is the
    // name, so value n stands in column n + 1: 40000 in the twelfth cell is column L, value 11. A
    // short row is reported at its first absent cell, so three cells give column D, value 3. An
    // unclosed quote is reported where it opens, row 2, not at the end of the file. The 1l case
    // shows that one bad cell does not turn a first row of numbers into a header. The workbook's
    // bytes include zeros, hence the explicit length 8.
    const std::vector<Case> cases{
        {"empty name", {}, "  ," + VALUES + "\n", "w.csv:1:1: column A, the name: empty"},
        {"name cut",
         {},
         long_name + "," + VALUES + "\n",
         "w.csv:1:1: column A, the name: \"nnnnnnnnnnnnnnnnnnnn\"... is 51 bytes long"},
        {"a tab in the name",
         {"--separator", ","},
         "a\tb," + VALUES + "\n",
         R"(w.csv:1:1: column A, the name: "a\x09b" holds a tab)"},
        {"empty value", {}, "Axe,1,,3,4,5,6,7,8,9,10,11\n", "w.csv:1:3: column C, value 2: the cell is empty"},
        {"decimal",
         {},
         "Axe,3.5,2,3,4,5,6,7,8,9,10,11\n",
         "w.csv:1:2: column B, value 1: \"3.5\" is not a whole number"},
        {"thousands", {}, "Axe,\"1,000\",2,3,4,5,6,7,8,9,10,11\n", "w.csv:1:2: column B, value 1: \"1,000\" is not"},
        {"formula left", {}, "Axe,=A1+1,2,3,4,5,6,7,8,9,10,11\n", "\"=A1+1\" is not a whole number"},
        {"an error cell", {}, "Axe,#REF!,2,3,4,5,6,7,8,9,10,11\n", "\"#REF!\" is not a whole number"},
        {"too large",
         {},
         "Axe,1,2,3,4,5,6,7,8,9,10,40000\n",
         "w.csv:1:12: column L, value 11: \"40000\" lies outside -32768..32767"},
        {"short row", {}, "Axe,1,2\n", "w.csv:1:4: column D, value 3: missing: the row ends after 3 cells"},
        {"blank row between",
         {},
         "Axe," + VALUES + "\n,,,\nBow," + VALUES + "\n",
         "w.csv:2:1: a blank row among the weapons"},
        {"a line break in a cell",
         {},
         "\"two\nlines\"," + VALUES + "\n",
         "w.csv:1:1: column A, the name: the cell holds a line break"},
        {"an unclosed quote",
         {},
         "Axe," + VALUES + "\n\"Bow," + VALUES + "\n",
         "w.csv:2:1: column A, the name: its opening quote is never closed"},
        {"a typo in a first row of numbers",
         {},
         "Axe,1,2,3,4,5,6,7,8,9,10,1l\n",
         "w.csv:1:12: column L, value 11: \"1l\" is not"},
        {"a workbook", {}, std::string("PK\x03\x04\x14\0\0\0", 8), "w.csv: a workbook (.xlsx or .ods)"},
        {"only a header", {}, "Name,Value 1\n", "w.csv: no weapon rows; nothing written"},
    };
    for (const Case& test : cases) {
        ScratchFolder folder;
        folder.write("w.csv", test.sheet);
        // The comment and the loose spacing are not what import_weapons would write, so any
        // rewrite of this file shows in the comparison below.
        folder.write("w.txt", "Kept_by_hand 1 2 3 4 5 6 7 8 9 10 11 # a comment\n");
        std::vector<std::string> arguments = test.options;
        arguments.emplace_back("w.csv");
        ToolRun run = run_tool(folder.path, "import_weapons", arguments, "");
        EXPECT_TRUE(run.exited && run.exit_status == 1) << test.label << ": " << run.err;
        EXPECT_NE(run.err.find(test.err_holds), std::string::npos) << test.label << ": " << run.err;
        EXPECT_EQ(folder.read("w.txt"), "Kept_by_hand 1 2 3 4 5 6 7 8 9 10 11 # a comment\n") << test.label;
        // The exact list also catches a temporary file left behind by a refused run.
        EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"w.csv", "w.txt"})) << test.label;
    }
}

// Mistakes of one kind are told in full for the first three rows, then counted in one line: six
// bad rows give rows 1, 2 and 3, then 4-6 as "3 more rows", then the total. With --all each row
// gets its own line.
TEST(ImportSheet, MistakesAreCondensedByKindUnlessAllAreAsked)
{
    std::string sheet;
    for (int row = 0; row < 6; ++row) {
        sheet += "Axe,1.5,2,3,4,5,6,7,8,9,10,11\n";
    }
    ScratchFolder folder;
    folder.write("w.csv", sheet);
    ToolRun run = run_tool(folder.path, "import_weapons", {"w.csv"}, "");
    EXPECT_EQ(run.err, as_printed("w.csv:1:2: column B, value 1: \"1.5\" is not a whole number\n"
                                  "w.csv:2:2: column B, value 1: \"1.5\" is not a whole number\n"
                                  "w.csv:3:2: column B, value 1: \"1.5\" is not a whole number\n"
                                  "w.csv:4-6: the same on 3 more rows: column B, value 1: \"1.5\" is not a whole "
                                  "number\n"
                                  "w.csv: 6 mistakes on 6 rows; nothing written\n"));
    ToolRun all = run_tool(folder.path, "import_weapons", {"--all", "w.csv"}, "");
    EXPECT_NE(all.err.find("w.csv:6:2: column B"), std::string::npos) << all.err;
    // Finding row 6 is not enough: the summary line must also be gone, or the same mistakes would
    // be told twice.
    EXPECT_EQ(all.err.find("the same on"), std::string::npos) << all.err;
}

// A range of counted rows never spans a row told in full, and a value cut
// short in its quote is a mistake of the same kind as a whole one.
TEST(ImportSheet, CountedRowsStopAtARowToldInFull)
{
    const std::string fraction = "Axe,1.5,2,3,4,5,6,7,8,9,10,11\n";
    // Rows 1 to 4 and 6 hold 1.5, row 5 has no name, and row 7 has a long fraction. Rows 1 to 3
    // are told in full and row 4 is counted. Row 5 is another kind, told in full, so the count
    // closes at 4 and a new one covers 6-7. Both counted lines follow row 5 in the report and
    // quote 1.5, even for row 7. The total counts all 7.
    std::string sheet = fraction + fraction + fraction + fraction + ",1,2,3,4,5,6,7,8,9,10,11\n" + fraction +
                        "Axe,1.55555555555555555555555555,2,3,4,5,6,7,8,9,10,11\n";
    ScratchFolder folder;
    folder.write("w.csv", sheet);
    ToolRun run = run_tool(folder.path, "import_weapons", {"w.csv"}, "");
    const std::string told = "column B, value 1: \"1.5\" is not a whole number\n";
    EXPECT_EQ(run.err, as_printed("w.csv:1:2: " + told + "w.csv:2:2: " + told + "w.csv:3:2: " + told +
                                  "w.csv:5:1: column A, the name: empty; every weapon needs a name\n"
                                  "w.csv:4: the same on 1 more row: " +
                                  told + "w.csv:6-7: the same on 2 more rows: " + told +
                                  "w.csv: 7 mistakes on 7 rows; nothing written\n"));
}

// Checks how the arguments alone decide the outcome: help and version end with 0, mistakes with 2,
// and none of them writes w.txt.
TEST(ImportSheet, CommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // Compared as a prefix. An empty one matches any output, so those cases rest on the status
        // and on w.txt being absent.
        std::string out_starts;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, "usage: import_weapons"},
        {{"--version"}, 0, "import_weapons "},
        {{}, 2, ""},
        {{"--separator", "|", "w.csv"}, 2, ""},
        {{"--header", "--no-header", "w.csv"}, 2, ""},
        {{"w.csv", "-o"}, 2, ""},
        {{"absent.csv"}, 2, ""},
        {{"--verbose", "w.csv"}, 2, ""},
    };
    for (const Case& test : cases) {
        ScratchFolder folder;
        // A valid sheet is present, so the cases that name w.csv can fail through their arguments
        // alone.
        folder.write("w.csv", "Axe," + VALUES + "\n");
        ToolRun run = run_tool(folder.path, "import_weapons", test.arguments, "");
        // The case without arguments has no first element to use as a label.
        std::string label = test.arguments.empty() ? "nothing" : test.arguments[0];
        EXPECT_TRUE(run.exited && run.exit_status == test.status) << label << ": " << run.err;
        EXPECT_EQ(run.out.rfind(test.out_starts, 0), 0U) << label;
        EXPECT_FALSE(folder.exists("w.txt")) << label;
    }
    // Standard input in, standard output out.
    ScratchFolder folder;
    // The first dash is the value of -o, the second is the sheet. The folder is empty, so the row
    // can come from standard input alone.
    ToolRun piped = run_tool(folder.path, "import_weapons", {"-o", "-", "-"}, "Axe," + VALUES + "\n");
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(piped.out, as_printed(table_line("Axe")));
}

// With -o the default w.txt must be left alone, and the target folder must hold nothing but the
// new file.
TEST(ImportSheet, OutputElsewhereKeepsTheHandKeptTable)
{
    ScratchFolder folder;
    folder.write("w.csv", "Axe," + VALUES + "\n");
    folder.write("w.txt", "Kept 1\n");
    fs::create_directory(folder.path / "out");
    ToolRun run = run_tool(folder.path, "import_weapons", {"-o", "out/other.txt", "w.csv"}, "");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(folder.read("w.txt"), "Kept 1\n");
    EXPECT_EQ(folder.read("out/other.txt"), table_line("Axe"));
    EXPECT_EQ(folder_listing(folder.path / "out"), std::vector<std::string>{"other.txt"});
    // The sheet itself is never written over.
    ToolRun onto_itself = run_tool(folder.path, "import_weapons", {"-o", "w.csv", "w.csv"}, "");
    // Naming the sheet as its own output counts as a command-line mistake, status 2, and the check
    // below shows that its row is still there.
    EXPECT_EQ(onto_itself.exit_status, 2);
    EXPECT_EQ(folder.read("w.csv"), "Axe," + VALUES + "\n");
}

// -o of both programs, and import_weapons' w.txt, take the old file's place
// as the converter's weapon.dat does.
TEST(SheetFiles, ReplacingKeepsTheOldFilesModeAndLeavesNothingBeside)
{
    // The variable's presence is what counts: even an empty value skips the test.
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "uses POSIX modes and hard links";
    }
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* written;
    };
    // Three ways to reach an output file: a sheet with -o, the plain table with -o, and the
    // default w.txt of import_weapons.
    const std::vector<Case> cases{
        {"dump_weapons", {"--csv", "-o", "w.csv"}, "w.csv"},
        {"dump_weapons", {"-o", "w.csv"}, "w.csv"},
        {"import_weapons", {"sheet.csv"}, "w.txt"},
    };
    for (const Case& test : cases) {
        ScratchFolder folder;
        folder.write("weapon.dat", record_named("Axe"));
        folder.write("sheet.csv", "Axe," + VALUES + "\n");
        folder.write(test.written, "old\n");
        // Under the common umask 022 a newly created file would get 0644, so 0640 shows whether
        // the old file's mode was carried over.
        fs::permissions(folder.path / test.written, fs::perms(0640));
        ToolRun run = run_tool(folder.path, test.program, test.arguments, "");
        EXPECT_EQ(run.exit_status, 0) << test.program << ": " << run.err;
        // Without this check, a run that wrote nothing would pass the tests of mode and folder as
        // well.
        EXPECT_NE(folder.read(test.written), "old\n") << test.program;
        EXPECT_EQ(fs::status(folder.path / test.written).permissions(), fs::perms(0640)) << test.program;
        std::vector<std::string> expected{"sheet.csv", "weapon.dat", test.written};
        // The third name differs from case to case and can sort before weapon.dat, so the list is
        // put in order before it is compared.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder_listing(folder.path), expected) << test.program;
    }
}

// Forces a write to fail halfway by limiting the size of files. A table that gets replaced must
// then stay whole, whereas one written in place keeps the bytes that got through.
TEST(SheetFiles, AFailedWriteLeavesTheOldFileOrEveryByteWrittenInPlace)
{
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        GTEST_SKIP() << "uses POSIX hard links and the file-size limit";
    }
    // Each output line takes 98 bytes: 20 for the name, 77 for the values and the line end. Fifty
    // of them make 4900, well past the limit of 1000.
    std::string sheet;
    for (int row = 0; row < 50; ++row) {
        sheet += "Axe," + VALUES + "\n";
    }
    // Replaced: the old table stays whole, and no new file is left.
    ScratchFolder folder;
    folder.write("sheet.csv", sheet);
    folder.write("w.txt", "old\n");
    RunOptions limited;
    limited.file_size_limit = 1000;
    ToolRun replaced = run_tool(folder.path, "import_weapons", {"sheet.csv"}, "", limited);
    EXPECT_EQ(replaced.exit_status, 2);
    EXPECT_NE(replaced.err.find("import_weapons: error writing w.txt"), std::string::npos) << replaced.err;
    EXPECT_EQ(folder.read("w.txt"), "old\n");
    EXPECT_EQ(folder_listing(folder.path), (std::vector<std::string>{"sheet.csv", "w.txt"}));

    // In place, for a second hard link: text is not cut back to whole
    // records of weapon.dat.
    fs::create_hard_link(folder.path / "w.txt", folder.path / "linked.txt");
    ToolRun in_place = run_tool(folder.path, "import_weapons", {"sheet.csv"}, "", limited);
    EXPECT_EQ(in_place.exit_status, 2);
    // Ten whole lines take 980 bytes, so the file ends 20 bytes into the eleventh. A cut back to
    // any whole unit would show as a smaller size.
    EXPECT_EQ(fs::file_size(folder.path / "w.txt"), 1000U);
    // Both names still lead to one file, so they show the same size.
    EXPECT_EQ(fs::file_size(folder.path / "linked.txt"), 1000U);

    ToolRun dump = run_tool(folder.path, "dump_weapons", {"-o", "w.txt"}, "", limited);
    EXPECT_EQ(dump.exit_status, 2);
}

namespace {

// The names and values of each record, without the bytes behind each name.
std::vector<std::string> meaning_of(const std::string& records)
{
    std::vector<std::string> meanings;
    // A tail shorter than a record is passed over, so callers that care about completeness must
    // compare the sizes as well.
    for (std::size_t at = 0; at + RECORD_SIZE <= records.size(); at += RECORD_SIZE) {
        const char* record = records.data() + at;
        // The length is bounded by the field, since a name that fills it has no zero byte to stop
        // at.
        std::string name(record, strnlen(record, NAME_FIELD_SIZE));
        // The zero marks where the name ends. The values are copied by length because they may
        // contain zero bytes themselves.
        meanings.push_back(name + '\0' + std::string(record + NAME_FIELD_SIZE, VALUE_COUNT * VALUE_SIZE));
    }
    return meanings;
}

// One way of writing the sheet, for tests that send the same records through each form in turn.
struct SheetForm {
    const char* label;
    std::vector<std::string> dump_options;
};

const std::vector<SheetForm> SHEET_FORMS{
    {"csv", {"--csv"}},
    {"tsv", {"--tsv"}},
    {"csv with semicolons", {"--csv=;"}},
};

// weapon.dat -> dump_weapons FORM -> import_weapons -> convert_weapons.
std::string round_trip(const std::string& weapon_dat, const SheetForm& form)
{
    // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value, which a
    // function returning a string does not allow. After a failed step the function goes on, and
    // the caller's comparison fails too.
    ScratchFolder folder;
    folder.write("weapon.dat", weapon_dat);
    std::vector<std::string> dump_arguments = form.dump_options;
    dump_arguments.insert(dump_arguments.end(), {"-o", "table.csv"});
    ToolRun dump = run_tool(folder.path, "dump_weapons", dump_arguments, "");
    EXPECT_EQ(dump.exit_status, 0) << form.label << ": " << dump.err;
    // Without -o the table goes to w.txt whatever the sheet is called, and that is the file the
    // converter reads next.
    ToolRun import = run_tool(folder.path, "import_weapons", {"table.csv"}, "");
    EXPECT_EQ(import.exit_status, 0) << form.label << ": " << import.err;
    // The whole of standard error is compared, so the sheet must come back without any remark
    // beyond the dropped header.
    EXPECT_EQ(import.err, as_printed("table.csv:1: header row, not a weapon\n")) << form.label;
    // Without this removal, a converter that wrote nothing would leave the original in place and
    // the round trip would seem perfect.
    fs::remove(folder.path / "weapon.dat");
    ToolRun convert = run_tool(folder.path, "convert_weapons", {}, "c");
    EXPECT_EQ(convert.exit_status, 0) << form.label;
    return folder.read("weapon.dat");
}

// Gives the weapon.dat that the converter makes of a table. The status of the run is not looked at
// here, so the caller checks that the result is not empty.
std::string converted(const std::string& table)
{
    ScratchFolder folder;
    folder.write("w.txt", table);
    run_tool(folder.path, "convert_weapons", {}, "c");
    return folder.read("weapon.dat");
}

} // namespace

// Equality of every byte can be asked because the starting file is itself the converter's work,
// including the bytes behind each name.
TEST(SheetRoundTrip, TheConvertersWeaponDatComesBackByteForByte)
{
    std::string table = read_file(EXAMPLE_TABLE);
    const std::string fifty(50, 'L');
    // The added rows are edge cases: a name of 50 bytes, the longest that import_weapons takes,
    // both limits of the values, names in several scripts, underscores at the edges, doubled and
    // alone, the separators and quotes of each form, and names that a spreadsheet would read as a
    // number or a formula.
    table += fifty + " 1 2 3 4 5 6 7 8 9 10 11\n"
                     "Ax -32768 32767 -32768 32767 -32768 32767 -32768 32767 -32768 32767 -32768\n"
                     "Épée_à_deux_mains 32767 -32768 0 0 0 0 0 0 0 0 0\n"
                     "刀 1 1 1 1 1 1 1 1 1 1 1\n"
                     "Меч_короля 2 2 2 2 2 2 2 2 2 2 2\n"
                     "سيف 3 3 3 3 3 3 3 3 3 3 3\n"
                     "⚔️_Twin 4 4 4 4 4 4 4 4 4 4 4\n"
                     "_Lead 5 5 5 5 5 5 5 5 5 5 5\n"
                     "Trail_ 6 6 6 6 6 6 6 6 6 6 6\n"
                     "two__spaces 7 7 7 7 7 7 7 7 7 7 7\n"
                     "_ 8 8 8 8 8 8 8 8 8 8 8\n"
                     "Bow,_long 9 9 9 9 9 9 9 9 9 9 9\n"
                     "a;b 10 10 10 10 10 10 10 10 10 10 10\n"
                     "The_\"Axe\" 11 11 11 11 11 11 11 11 11 11 11\n"
                     "\"quoted\" 12 12 12 12 12 12 12 12 12 12 12\n"
                     "007 13 13 13 13 13 13 13 13 13 13 13\n"
                     "=A1 14 14 14 14 14 14 14 14 14 14 14\n"
                     "x 15 15 15 15 15 15 15 15 15 15 15\n";
    const std::string first = converted(table);
    ASSERT_FALSE(first.empty());
    for (const SheetForm& form : SHEET_FORMS) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
        EXPECT_TRUE(round_trip(first, form) == first) << form.label;
    }
}

TEST(SheetRoundTrip, AnyWeaponDatWhoseRecordsConvertBackKeepsItsNamesAndValues)
{
    // Random names of letters, spaces and punctuation in any places, random
    // bytes behind each name's zero, random values.
    std::mt19937 random(20261225);
    // The first 16 entries are one byte long and the last two take two and three bytes. The choice
    // of a first character below relies on that order, so a new single-byte entry belongs before
    // them and the 16 must grow with it. The underscore is left out because a name holding one
    // makes dump_weapons end with 1.
    const std::vector<std::string> characters{"a", "b", "X", " ", ",", ";", "\"", "'",        "=",
                                              "+", "-", "@", "#", ".", "0", "7",  "\xC3\xA9", "\xE5\x88\x80"};
    std::string weapon_dat;
    for (int record = 0; record < 2000; ++record) {
        std::string bytes(RECORD_SIZE, '\0');
        for (char& byte : bytes) {
            // Fills the whole record, so the values and the bytes behind the name are random too.
            // The conversion keeps the low byte of each number.
            byte = static_cast<char>(random());
        }
        std::size_t length = 1 + random() % NAME_MAX_LENGTH;
        // The first character one byte long, so that no name is empty.
        std::string name = characters[random() % 16];
        // The first pass adds nothing, as next starts out empty. The loop ends at the first
        // character that would not fit, so no multi-byte character is cut: with 2 of 4 bytes used,
        // a three-byte one stops it and the name stays at 2.
        for (std::string next; name.size() + next.size() <= length; next = characters[random() % characters.size()]) {
            name += next;
        }
        bytes.replace(0, name.size(), name);
        // Ends the name before the random bytes. It stays within the name field as long as
        // NAME_MAX_LENGTH is less than NAME_FIELD_SIZE.
        bytes[name.size()] = '\0';
        weapon_dat += bytes;
    }
    for (const SheetForm& form : SHEET_FORMS) {
        std::string back = round_trip(weapon_dat, form);
        // Checked separately because meaning_of passes over an incomplete record at the end.
        EXPECT_EQ(back.size(), weapon_dat.size()) << form.label;
        // The bytes behind each name are random here and do not travel through a sheet, so just
        // names and values are compared.
        EXPECT_TRUE(meaning_of(back) == meaning_of(weapon_dat)) << form.label;
    }
}

// Sheets as LibreOffice Calc saved them (made by fixtures/sheets/make_sheets.sh),
// each with the w.txt expected of it, or the report of its refusal.
TEST(SheetExports, EachConvertsToWhatItsRowsSayOrIsRefusedWithEveryMistakeTold)
{
    struct Case {
        const char* sheet;
        std::vector<std::string> options;
        const char* expected; // a w.txt when the status is 0, else standard error
        int status;
    };
    // Five exports of the example share one expected table: separator, quoting and encoding must
    // make no difference to the result.
    const std::vector<Case> cases{
        {"example-comma.csv", {}, "example.w.txt", 0},
        {"example-semicolon.csv", {}, "example.w.txt", 0},
        {"example-tab.tsv", {}, "example.w.txt", 0},
        {"example-quoted.csv", {}, "example.w.txt", 0},
        {"example-unicode.txt", {}, "example.w.txt", 0},
        {"notes-comma.csv", {}, "notes.w.txt", 0},
        {"blank-zeros-comma.csv", {"--empty-is-zero"}, "blank-zeros.w.txt", 0},
        {"refusals-values.csv", {}, "refusals-values.err", 1},
        {"refusals-formulas.csv", {"--all"}, "refusals-formulas.all.err", 1},
    };
    const fs::path sheets = fs::path(FIXTURE_DIR) / "sheets";
    for (const Case& test : cases) {
        ScratchFolder folder;
        // The sheet is copied under its own name, which the reports repeat, and the output lands
        // in the scratch folder instead of among the fixtures.
        folder.write(test.sheet, read_file(sheets / test.sheet));
        std::vector<std::string> arguments = test.options;
        arguments.emplace_back(test.sheet);
        ToolRun run = run_tool(folder.path, "import_weapons", arguments, "");
        EXPECT_TRUE(run.exited && run.exit_status == test.status) << test.sheet << ": " << run.err;
        if (test.status == 0) {
            EXPECT_EQ(folder.read("w.txt"), read_file(sheets / test.expected)) << test.sheet;
            EXPECT_EQ(run.err, as_printed(std::string(test.sheet) + ":1: header row, not a weapon\n")) << test.sheet;
        } else {
            // The report is compared in full, so an extra, lost or reordered line fails as well as
            // a changed one.
            EXPECT_EQ(run.err, as_printed(read_file(sheets / test.expected))) << test.sheet;
            EXPECT_FALSE(folder.exists("w.txt")) << test.sheet;
        }
    }
    // And the example converts to the records of the example table, and more.
    ScratchFolder folder;
    folder.write("w.txt", read_file(sheets / "example.w.txt"));
    // An ASSERT, since there is no point in comparing records after a failed conversion.
    ASSERT_EQ(run_tool(folder.path, "convert_weapons", {}, "c").exit_status, 0);
    std::string records = folder.read("weapon.dat");
    std::string example = read_file(fs::path(FIXTURE_DIR) / "example-weapon.dat");
    // The sheet holds further weapons after those of the example, so just the first part is
    // compared. If the result is too short, substr returns what there is and the comparison fails.
    EXPECT_EQ(records.substr(0, example.size()), example);
}

// Both workbook formats must be recognised by import_weapons and answered with the same advice,
// status 1 and no table.
TEST(SheetExports, AWorkbookIsToldToBeSavedAsCsvFirst)
{
    const fs::path sheets = fs::path(FIXTURE_DIR) / "sheets";
    for (const char* workbook : {"example.xlsx", "example.ods"}) {
        ScratchFolder folder;
        folder.write(workbook, read_file(sheets / workbook));
        ToolRun run = run_tool(folder.path, "import_weapons", {workbook}, "");
        EXPECT_EQ(run.exit_status, 1) << workbook;
        // Matched at position 0, so the message must open with the file's name. The text after
        // "(Excel: " is left open.
        EXPECT_EQ(run.err.rfind(std::string(workbook) + ": a workbook (.xlsx or .ods), not a sheet saved as text: "
                                                        "save it as CSV first (Excel: ",
                                0),
                  0U)
            << run.err;
        // Exactly one line: the binary content must not set off a string of complaints about cells
        // as well.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(folder.exists("w.txt")) << workbook;
    }
}
