/*
 * Checks the table and sheet code on bytes held in memory, without starting a program. Several
 * tests list cases and loop over them, naming the case in the failure message so that one loop can
 * report several failures. The later tests compare two routes to one result: records encoded and
 * read back, and the plain-line forms against the byte-by-byte one.
 */
#include "byte_source.h"
#include "plain_line.h"
#include "sheet_cells.h"
#include "sheet_reading.h"
#include "sheet_writing.h"
#include "stored_tables.h"
#include "table_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

WeaponRecord record_named(const std::string& name, std::int16_t first_value = 0)
{
    WeaponRecord record{};
    // At most NAME_FIELD_SIZE bytes are copied over a zeroed record, so a shorter name is followed
    // by zeros and one that fills the field has no zero behind it.
    std::memcpy(record.name, name.data(), name.size() < NAME_FIELD_SIZE ? name.size() : NAME_FIELD_SIZE);
    record.values[0] = first_value;
    return record;
}

// The rows' cells, each row one string with its cells between brackets.
std::vector<std::string> cells_of(const Sheet& sheet)
{
    std::vector<std::string> rows;
    for (const SheetRow& row : sheet.rows) {
        // The row's line number comes first, so that a test sees where each row began: a row after
        // a two-line quoted cell shows as 3:[b][2].
        std::string shown = std::to_string(row.line) + ":";
        for (const SheetCell& cell : row.cells) {
            shown += "[" + cell.text + "]";
        }
        rows.push_back(shown);
    }
    return rows;
}

} // namespace

TEST(SheetWriting, QuotesOnlyTheCellsThatNeedIt)
{
    struct Case {
        const char* cell;
        char separator;
        const char* written;
    };
    // Whether a cell is quoted depends on the separator in use: "Sword, long" needs quotes in a
    // comma sheet and none in a semicolon sheet. Line feeds and lone carriage returns need them
    // too, and a quote inside a quoted cell is doubled.
    const std::vector<Case> cases{
        {"Dagger", ',', "Dagger"},
        {"Sword, long", ',', "\"Sword, long\""},
        {"Sword, long", ';', "Sword, long"},
        {"a;b", ';', "\"a;b\""},
        {"a\tb", '\t', "\"a\tb\""},
        {R"(The "Axe")", ',', R"("The ""Axe""")"},
        {"two\nlines", '\t', "\"two\nlines\""},
        {"cr\rhere", ',', "\"cr\rhere\""},
        {"", ',', ""},
    };
    for (const Case& test : cases) {
        std::string out;
        append_sheet_cell(out, test.cell, test.separator);
        EXPECT_EQ(out, test.written) << test.cell;
    }
}

TEST(SheetWriting, NamesAsTheGameShowsThemWithTheirEdgesKept)
{
    struct Case {
        const char* name;
        const char* cell;
        const char* word;
        bool converts_back;
        bool utf8;
    };
    // A cell keeps inner spaces and turns only those at its edges into underscores, while a word
    // turns every space into one. As an underscore stands for a space, a real one is written \x5F;
    // that, the escaped tab and the empty name are the cases marked as not converting back. The
    // byte \x92 is not UTF-8, yet it passes through unchanged and converts back.
    const std::vector<Case> cases{
        {"Short sword", "Short sword", "Short_sword", true, true},
        {" Lead", "_Lead", "_Lead", true, true},
        {"Trail ", "Trail_", "Trail_", true, true},
        {"two  spaces", "two  spaces", "two__spaces", true, true},
        {" ", "_", "_", true, true},
        {"Épée 刀", "Épée 刀", "Épée_刀", true, true},
        {"Sm\x92s", "Sm\x92s", "Sm\x92s", true, false},
        {"under_score", "under\\x5Fscore", "under\\x5Fscore", false, true},
        {"tab\there", "tab\\x09here", "tab\\x09here", false, true},
        {"", "\\x00", "\\x00", false, true},
    };
    for (const Case& test : cases) {
        WeaponRecord record = record_named(test.name);
        std::string cell;
        std::string word;
        NameFaults faults{};
        append_record_name(cell, record, NAME_AS_CELL, false, faults);
        append_record_name(word, record, NAME_AS_WORD, false, faults);
        EXPECT_EQ(cell, test.cell) << test.name;
        EXPECT_EQ(word, test.word) << test.name;
        EXPECT_EQ(name_converts_back(faults), test.converts_back) << test.name;
        EXPECT_EQ(!faults.not_utf8, test.utf8) << test.name;
    }
}

TEST(SheetWriting, RowsHaveNoPaddingAndTheHeaderItsNames)
{
    // The first and last of the eleven values take the two ends of the 16-bit range, so a lost
    // sign or a shifted column would show.
    WeaponRecord record = record_named("Bow, long", -32768);
    record.values[10] = 32767;
    std::string out;
    append_sheet_row(out, "Bow, long", record, ',');
    EXPECT_EQ(out, "\"Bow, long\",-32768,0,0,0,0,0,0,0,0,0,32767\n");
    std::string header[SHEET_COLUMNS];
    for (std::size_t column = 0; column < SHEET_COLUMNS; ++column) {
        header[column] = default_header_cell(column);
    }
    out.clear();
    append_sheet_cells(out, header, SHEET_COLUMNS, '\t');
    EXPECT_EQ(out, "Name\tValue 1\tValue 2\tValue 3\tValue 4\tValue 5\tValue 6\tValue 7\tValue 8\tValue 9\tValue "
                   "10\tValue 11\n");
}

TEST(TableText, LinesInTheColumnsOfTheDump)
{
    WeaponRecord record = record_named("Short sword", 6);
    record.values[10] = -32768;
    std::string line;
    NameFaults faults{};
    append_table_line(line, record, false, faults);
    // Values are right-aligned in seven columns, so even -32768, six characters long, keeps a
    // blank before it.
    EXPECT_EQ(line,
              "Short_sword               6      0      0      0      0      0      0      0      0      0 -32768");
    // Eleven characters of three bytes each make 33 bytes. The name overruns its column and gets
    // no padding, so the first value's seven bytes follow at once; substr counts bytes, hence 33 +
    // 7.
    WeaponRecord wide = record_named("刀刀刀刀刀刀刀刀刀刀刀");
    line.clear();
    append_table_line(line, wide, false, faults);
    EXPECT_EQ(line.substr(0, 33 + 7), "刀刀刀刀刀刀刀刀刀刀刀      0");
}

TEST(SheetReading, WhatSpreadsheetsSave)
{
    struct Case {
        const char* label;
        std::string bytes;
        char separator; // 0: detected
        char separator_found;
        SheetEncoding encoding;
        std::vector<std::string> rows;
    };
    // Row numbers count lines of the file, so a sep= line takes number 1 and the first row is 2,
    // even when a forced separator overrides the one it names. The UTF-16 samples hold zero bytes
    // and need their explicit length, 10, or the string would end at the first zero. In the last
    // of them the pair D83D DE00 is U+1F600, four bytes in UTF-8. The little-endian literal is
    // split after \xFE because the a behind it would be read as another hex digit.
    const std::vector<Case> cases{
        {"comma, LF", "a,1,2\nb,3,4\n", 0, ',', SHEET_PLAIN_BYTES, {"1:[a][1][2]", "2:[b][3][4]"}},
        {"semicolon, CRLF, no last line end", "a;1\r\nb;2", 0, ';', SHEET_PLAIN_BYTES, {"1:[a][1]", "2:[b][2]"}},
        {"tab, CR", "a\t1\rb\t2\r", 0, '\t', SHEET_PLAIN_BYTES, {"1:[a][1]", "2:[b][2]"}},
        {"UTF-8 mark", "\xEF\xBB\xBFÉpée,1\n", 0, ',', SHEET_UTF8_MARKED, {"1:[Épée][1]"}},
        {"Excel's separator line", "sep=;\r\na,b;1\r\n", 0, ';', SHEET_PLAIN_BYTES, {"2:[a,b][1]"}},
        {"separator line, separator forced", "sep=;\na;1\n", ',', ',', SHEET_PLAIN_BYTES, {"2:[a;1]"}},
        {"commas in quotes do not outvote", "\"a,b,c,d\";1;2\n", 0, ';', SHEET_PLAIN_BYTES, {"1:[a,b,c,d][1][2]"}},
        {"a semicolon in a comma sheet",
         "a;b,1,2\nc,3,4\n",
         0,
         ',',
         SHEET_PLAIN_BYTES,
         {"1:[a;b][1][2]", "2:[c][3][4]"}},
        {"doubled quotes and spaces outside",
         " \"The \"\"Axe\"\"\" ,1\n",
         0,
         ',',
         SHEET_PLAIN_BYTES,
         {"1:[The \"Axe\"][1]"}},
        {"a line break inside quotes",
         "\"two\r\nlines\",1\nb,2\n",
         0,
         ',',
         SHEET_PLAIN_BYTES,
         {"1:[two\r\nlines][1]", "3:[b][2]"}},
        {"trailing empty cells and rows",
         "a,1,,\n,,,\n\n",
         0,
         ',',
         SHEET_PLAIN_BYTES,
         {"1:[a][1][][]", "2:[][][][]", "3:[]"}},
        {"spaces of an unquoted cell kept", " a ,1\n", 0, ',', SHEET_PLAIN_BYTES, {"1:[ a ][1]"}},
        {"UTF-16 LE",
         std::string("\xFF\xFE"
                     "a\0\t\0\xE9\0\n\0",
                     10),
         0,
         '\t',
         SHEET_UTF16_LE,
         {"1:[a][é]"}},
        {"UTF-16 BE, a pair",
         std::string("\xFE\xFF\0a\0,\xD8\x3D\xDE\x00", 10),
         0,
         ',',
         SHEET_UTF16_BE,
         {"1:[a][\xF0\x9F\x98\x80]"}},
        {"nothing", "", 0, ',', SHEET_PLAIN_BYTES, {}},
    };
    for (const Case& test : cases) {
        Sheet sheet{};
        // ASSERT, not EXPECT: after a failed read the sheet's contents would only produce
        // misleading failures.
        ASSERT_EQ(read_sheet(test.bytes, test.separator, sheet), SHEET_READ) << test.label;
        EXPECT_EQ(sheet.separator, test.separator_found) << test.label;
        EXPECT_EQ(sheet.encoding, test.encoding) << test.label;
        EXPECT_EQ(cells_of(sheet), test.rows) << test.label;
    }
}

TEST(SheetReading, CellsThatAreNoPlainText)
{
    Sheet sheet{};
    // The quote is never closed, so the cell runs over both line feeds to the end of the input:
    // one row instead of two, with both flags set.
    ASSERT_EQ(read_sheet("\"open,1\n2,3\n", 0, sheet), SHEET_READ);
    ASSERT_EQ(sheet.rows.size(), 1U);
    EXPECT_TRUE(sheet.rows[0].cells[0].unclosed);
    EXPECT_TRUE(sheet.rows[0].cells[0].line_break);
    // PK\x03\x04 opens a zip archive, which is what an .xlsx workbook is.
    EXPECT_EQ(read_sheet(std::string("PK\x03\x04rest", 8), 0, sheet), SHEET_IS_ZIP);
    // Five bytes: the byte order mark, one whole unit for a, and half of another.
    EXPECT_EQ(read_sheet(std::string("\xFF\xFE"
                                     "a\0b",
                                     5),
                         0, sheet),
              SHEET_HALF_UTF16);
}

TEST(SheetCells, ValuesAreWholeNumbersInRange)
{
    struct Case {
        const char* cell;
        WholeNumber read;
        int value;
    };
    // Spaces around the number, a sign and leading zeros are accepted, and the 16-bit limits are
    // tested on both sides. The twenty nines exceed even 64 bits, so they must be reported as out
    // of range and not wrap to some smaller number.
    const std::vector<Case> cases{
        {"0", WHOLE_NUMBER, 0},
        {"007", WHOLE_NUMBER, 7},
        {" -32768 ", WHOLE_NUMBER, -32768},
        {"+32767", WHOLE_NUMBER, 32767},
        {"32768", OUT_OF_VALUE_RANGE, 0},
        {"-32769", OUT_OF_VALUE_RANGE, 0},
        {"99999999999999999999", OUT_OF_VALUE_RANGE, 0},
        {"3.5", NOT_A_WHOLE_NUMBER, 0},
        {"1,000", NOT_A_WHOLE_NUMBER, 0},
        {"1 000", NOT_A_WHOLE_NUMBER, 0},
        {"12kg", NOT_A_WHOLE_NUMBER, 0},
        {"=A1+1", NOT_A_WHOLE_NUMBER, 0},
        {"#REF!", NOT_A_WHOLE_NUMBER, 0},
        {"TRUE", NOT_A_WHOLE_NUMBER, 0},
        {"-", NOT_A_WHOLE_NUMBER, 0},
        {"", NOT_A_WHOLE_NUMBER, 0},
    };
    for (const Case& test : cases) {
        int value = 0;
        EXPECT_EQ(read_value_cell(test.cell, &value), test.read) << test.cell;
        // The value is compared only when a number was read; for the other results the test leaves
        // open what it holds.
        if (test.read == WHOLE_NUMBER) {
            EXPECT_EQ(value, test.value) << test.cell;
        }
    }
}

TEST(SheetCells, NamesASpreadsheetWouldChange)
{
    struct Case {
        const char* name;
        const char* reading; // null: kept as text
    };
    // A sign at the start is enough for a formula, even in "+5 Sword". Month names count only next
    // to a number, so "Jan1" is a date but "May" and "Janitor 1" are text. Numbers joined by
    // hyphens stop being a date at four parts: "3-4" is one, "3-4-5-6" is not.
    const std::vector<Case> cases{
        {"007", "a number"},    {"1e5", "a number"},       {"3.5", "a number"},
        {"50%", "a number"},    {"1,000", "a number"},     {"3-4", "a date"},
        {"3/4/2020", "a date"}, {"12:30", "a date"},       {"Jan1", "a date"},
        {"jan 1", "a date"},    {"1-Jan", "a date"},       {"Sept-2020", "a date"},
        {"=A1", "a formula"},   {"+5 Sword", "a formula"}, {"-Bow", "a formula"},
        {"@Axe", "a formula"},  {"TRUE", "a truth value"}, {"Dagger", nullptr},
        {"M16", nullptr},       {"AK-47", nullptr},        {"May", nullptr},
        {"Janitor 1", nullptr}, {"1st Blade", nullptr},    {"3-4-5-6", nullptr},
        {"", nullptr},
    };
    for (const Case& test : cases) {
        const char* reading = spreadsheet_reading(test.name);
        // Null is turned into "text" first, since a std::string cannot be built from null, and
        // comparing the bare pointers would compare addresses.
        EXPECT_EQ(reading == nullptr ? std::string("text") : std::string(reading),
                  test.reading == nullptr ? std::string("text") : std::string(test.reading))
            << test.name;
    }
}

TEST(StoredTables, RecordsAsTheConverterMakesThemAndAsStored)
{
    // A short line repeats the rest of the line before; a blank line the whole of it.
    const std::string table = "Long_name 1 2 3 4 5 6 7 8 9 10 11\nAx 7\n\nBow 1 2 3 4 5 6 7 8 9 10 11 12\n";
    ByteSource source = memory_byte_source(table.data(), table.size());
    std::vector<WeaponRecord> records = convert_table_records(source);
    // Four lines give four records: the blank line counts, and the twelfth number of the last line
    // starts no record of its own.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].name)), "Long name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].name)), "Ax");
    // "Ax" and its closing zero cover only the first three bytes of "Long name", so "g name" is
    // still there from offset 3. In the same way the line's single number replaces the first value
    // and leaves 11 in the last.
    EXPECT_EQ(std::memcmp(records[1].name + 3, "g name", 6), 0);
    EXPECT_EQ(records[1].values[0], 7);
    EXPECT_EQ(records[1].values[10], 11);
    EXPECT_EQ(std::memcmp(records[2].name, records[1].name, NAME_FIELD_SIZE), 0);
    EXPECT_EQ(std::memcmp(records[2].values, records[1].values, sizeof records[1].values), 0);

    std::string stored;
    for (const WeaponRecord& record : records) {
        unsigned char bytes[RECORD_SIZE];
        encode_weapon_record(record, bytes);
        stored.append(reinterpret_cast<const char*>(bytes), RECORD_SIZE);
    }
    // Four bytes too few to be a record: they must be counted in part_bytes and add nothing to the
    // records.
    stored += "part";
    ByteSource stored_source = memory_byte_source(stored.data(), stored.size());
    std::size_t part_bytes = 0;
    std::vector<WeaponRecord> read_back = read_stored_records(stored_source, &part_bytes);
    ASSERT_EQ(read_back.size(), records.size());
    EXPECT_EQ(part_bytes, 4U);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The whole field is compared, not the string up to its zero, because the leftover bytes
        // behind a short name must survive storing too.
        EXPECT_EQ(std::memcmp(read_back[i].name, records[i].name, NAME_FIELD_SIZE), 0) << i;
        EXPECT_EQ(std::memcmp(read_back[i].values, records[i].values, sizeof records[i].values), 0) << i;
    }
}

// The byte-by-byte form is the reference: the test shows that the other forms agree with it, not
// which lines ought to be plain.
TEST(PlainLine, EveryFormTellsApartTheSameLines)
{
    // Lines at the rule's edges, then each with every byte in turn made one
    // that matters to the rule, and each at every length of its name, so
    // that the line feed falls at every place of the 128-byte window.
    const std::vector<std::string> lines = {
        "Sword 1 2 3 4 5 6 7 8 9 10 11\n",
        "Sword\t-1\t+2\t3\t4\t5\t6\t7\t8\t9\t9999\t-9999\r\n",
        "Sword 1 2 3 4 5 6 7 8 9 10 11 ; a comment\n",
        "Sword 1 2 3 4 5 6 7 8 9 10 12345\n",
        "Sword\t\t1 2 3 4 5 6 7 8 9 10 11\n",
        "Sword 1 2 3 4 5 6 7 8 9 10\n",
        "_sword:' 1 2 3 4 5 6 7 8 9 10 11\n",
        std::string(NAME_MAX_LENGTH, 'a') + " 1 2 3 4 5 6 7 8 9 10 11\n",
        std::string(NAME_MAX_LENGTH + 1, 'a') + " 1 2 3 4 5 6 7 8 9 10 11\n",
        "Bow" + std::string(70, ' ') + "1 2 3 4 5 6 7 8 9 10 11\n",
        std::string(NAME_MAX_LENGTH, 'a') + " -999 +999 -999 9999 -999 +999 -999 9999 -999 +999 -999\r\n",
    };
    // The length is explicit and the zero byte is added separately, giving 17 bytes. \x7f and \x80
    // lie on either side of the end of ASCII.
    const std::string bytes_that_matter = std::string(" \t\n\r-+09a,;\"':\x7f\x80", 16) + '\0';
    std::vector<std::string> cases;
    for (const std::string& line : lines) {
        cases.push_back(line);
        // Stops before the final line feed, so each case here still ends in one; a line feed put
        // in earlier makes the line end sooner.
        for (std::size_t at = 0; at + 1 < line.size(); ++at) {
            for (char byte : bytes_that_matter) {
                std::string changed = line;
                changed[at] = byte;
                cases.push_back(changed);
            }
        }
        for (std::size_t longer = 1; longer < 140; ++longer) {
            cases.push_back(std::string(longer, 'n') + line);
        }
    }
    // A fixed seed makes the same 20000 lines on every run, so a failure can be repeated. Here the
    // final line feed may be overwritten as well.
    std::mt19937 random(29);
    for (int count = 0; count < 20000; ++count) {
        std::string line = lines[random() % lines.size()];
        for (int change = 0; change < 3; ++change) {
            line[random() % line.size()] = bytes_that_matter[random() % bytes_that_matter.size()];
        }
        cases.push_back(line);
    }
    for (const std::string& line : cases) {
        // The next line's bytes behind it, as in a block of a table.
        std::string block = line + std::string(2 * SCAN_SLACK, 'x') + "\n";
        // `start` and the source's ends are used as one range over `block`, so `block` must stay
        // alive and unchanged while they are in use.
        ByteSource source = memory_byte_source(block.data(), block.size());
        const auto* start = reinterpret_cast<const unsigned char*>(block.data());
        bool by_bytes = is_plain_line(start, source.end, source.whole_lines_end, PLAIN_LINE_BYTES);
        for (PlainLineForm form : {PLAIN_LINE_FASTEST, PLAIN_LINE_SSE2, PLAIN_LINE_AVX512}) {
            ASSERT_EQ(is_plain_line(start, source.end, source.whole_lines_end, form), by_bytes)
                << "form " << form << ": " << ::testing::PrintToString(line);
            // The length includes the line feed, and 0 means not plain. For the first line above,
            // 29 characters and a line feed, a plain verdict goes with 30.
            ASSERT_EQ(plain_line_length(start, source.end, source.whole_lines_end, form),
                      by_bytes ? line.find('\n') + 1 : 0)
                << "form " << form << ": " << ::testing::PrintToString(line);
        }
    }
    // The cases one after another, counted from each in turn as far as
    // the first line that is not plain, or three lines.
    std::string block;
    // Offsets rather than pointers, because `block` moves in memory as it grows.
    std::vector<std::size_t> starts;
    for (const std::string& line : cases) {
        starts.push_back(block.size());
        block += line;
    }
    block += std::string(2 * SCAN_SLACK, 'x') + "\n";
    ByteSource source = memory_byte_source(block.data(), block.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    for (std::size_t start : starts) {
        std::size_t by_bytes = 0;
        // Walks line by line with the single-line function, to give count_plain_lines an
        // independent answer. Two plain lines and then another kind give 2; a case without a line
        // feed runs on into the next one.
        for (const unsigned char* line = bytes + start; by_bytes < 3 && line < source.whole_lines_end; ++by_bytes) {
            std::size_t length = plain_line_length(line, source.end, source.whole_lines_end, PLAIN_LINE_BYTES);
            if (length == 0) {
                break;
            }
            line += length;
        }
        // The byte form is tested here too, since the expected count comes from plain_line_length
        // and not from count_plain_lines itself.
        for (PlainLineForm form : {PLAIN_LINE_FASTEST, PLAIN_LINE_BYTES, PLAIN_LINE_SSE2, PLAIN_LINE_AVX512}) {
            ASSERT_EQ(count_plain_lines(bytes + start, source.end, source.whole_lines_end, 3, form), by_bytes)
                << "form " << form << ": " << ::testing::PrintToString(block.substr(start, 200));
        }
    }
}
