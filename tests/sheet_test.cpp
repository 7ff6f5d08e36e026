// The table in a spreadsheet and back: dump_weapons --csv and --tsv, and
// import_weapons, end to end.
#include "tool_run.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <filesystem>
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

std::string record_named(const std::string& name_field, int first_value = 7)
{
    std::string record(RECORD_SIZE, '\0');
    record.replace(0, name_field.size(), name_field);
    auto bits = static_cast<unsigned>(first_value); // value 1, little-endian; the rest 0
    record[NAME_FIELD_SIZE] = static_cast<char>(bits & 0xFFU);
    record[NAME_FIELD_SIZE + 1] = static_cast<char>((bits >> 8U) & 0xFFU);
    return record;
}

const std::string BOM = "\xEF\xBB\xBF";
const std::string HEADER = "Name,Value 1,Value 2,Value 3,Value 4,Value 5,Value 6,Value 7,Value 8,Value 9,Value "
                           "10,Value 11\n";

} // namespace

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
        ScratchFolder folder;
        folder.write("weapon.dat", test.weapon_dat);
        ToolRun dump = run_tool(folder.path, "dump_weapons", test.arguments, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == test.status) << test.label << ": " << dump.err;
        EXPECT_EQ(dump.out, as_printed(test.out)) << test.label;
        if (test.err_holds.empty()) {
            EXPECT_EQ(dump.err, "") << test.label;
        } else {
            EXPECT_NE(dump.err.find(test.err_holds), std::string::npos) << test.label << ": " << dump.err;
        }
    }
}

TEST(DumpSheet, HeaderOfAnEarlierSheet)
{
    ScratchFolder folder;
    folder.write("weapon.dat", record_named("Axe"));
    // Its own names, in UTF-16 as Excel saves "Unicode text", and a notes column beyond the twelve.
    std::string header = "Waffe\tA\tB\tC\tD\tE\tF\tG\tH\tI\tJ\tK\tNotes\r\nAxe\t1\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char byte : header) {
        utf16 += byte;
        utf16 += '\0';
    }
    folder.write("earlier.txt", utf16);
    ToolRun dump = run_tool(folder.path, "dump_weapons", {"--csv", "--header", "earlier.txt"}, "");
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, as_printed(BOM + "Waffe,A,B,C,D,E,F,G,H,I,J,K\nAxe,7,0,0,0,0,0,0,0,0,0,0\n"));
}

TEST(DumpSheet, CommandLineMistakes)
{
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
        folder.write("weapon.dat", record_named("Axe"));
        ToolRun dump = run_tool(folder.path, "dump_weapons", arguments, "");
        EXPECT_TRUE(dump.exited && dump.exit_status == 2) << arguments.back();
        EXPECT_EQ(dump.out, "") << arguments.back();
        EXPECT_NE(dump.err, "") << arguments.back();
    }
}
