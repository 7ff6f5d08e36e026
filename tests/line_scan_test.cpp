/*
 * Checks the scanner that turns one text line into a WeaponRecord, a name and up to eleven 16-bit
 * values, and the variant that also reports why a scan stopped. Tables pair each line with its
 * expected outcome, and the tests feed them as one block or cut up by a refill callback, to show
 * that neither the block layout nor the chosen ScanPath changes the result. The main checks start
 * from a record already filled, because a field that the line does not supply must keep its old
 * content. A scan advances its ByteSource, so the bytes left over are compared last and no source
 * is carried over to another case.
 */
#include "line_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::array<int, VALUE_COUNT>;

// What every case starts from: the record a previous line left.
constexpr Values PREVIOUS_VALUES{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};
const std::string PREVIOUS_NAME = "Crossbow";

// Starts from an all-zero record, so the bytes behind the name's terminator are known. Tests that
// compare the whole name field with memcmp depend on that.
WeaponRecord previous_record()
{
    WeaponRecord record{};
    // The extra byte is the terminating zero, which stored_name needs to find the end of the name.
    std::memcpy(record.name, PREVIOUS_NAME.c_str(), PREVIOUS_NAME.size() + 1);
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        record.values[i] = static_cast<std::int16_t>(PREVIOUS_VALUES[i]);
    }
    return record;
}

std::string stored_name(const WeaponRecord& record)
{
    // The search for the terminator is bounded by the field size, so a name that lost its zero
    // shows up as a wrong string and not as a read past the field.
    const auto* name = reinterpret_cast<const char*>(record.name);
    return {name, strnlen(name, NAME_FIELD_SIZE)};
}

// Widens the stored numbers to int so that they compare directly with the tables, where a wrapped
// value is written as it reads back, such as -32768 for 32768.
Values stored_values(const WeaponRecord& record)
{
    Values values{};
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        values[i] = record.values[i];
    }
    return values;
}

// Hands out its bytes a few at a time, so that every refill boundary in a
// line gets crossed.
struct ChunkedSource {
    ByteSource source;
    std::string bytes;
    // Count of bytes already handed out, and so the index where the next block starts.
    std::size_t offset;
    // Must be above zero: with 0 the refill would keep returning true with an empty block and
    // never move on.
    std::size_t chunk;
};

// Points the source at the next piece of the string without copying it. Ten bytes in chunks of 7
// come as blocks of 7 and 3, and the third call returns false. The string must therefore stay
// unchanged while the source is in use.
bool refill_chunk(ByteSource& source)
{
    auto* chunked = static_cast<ChunkedSource*>(source.owner);
    if (chunked->offset == chunked->bytes.size()) {
        return false;
    }
    std::size_t count = std::min(chunked->chunk, chunked->bytes.size() - chunked->offset);
    source.next = reinterpret_cast<const unsigned char*>(chunked->bytes.data()) + chunked->offset;
    source.end = source.next + count;
    chunked->offset += count;
    return true;
}

// What explain_weapon_line reports of `line`, handed to it `chunk` bytes
// at a time.
LineScanReport explained_in_chunks(const std::string& line, std::size_t chunk)
{
    ChunkedSource chunked{{nullptr, nullptr, refill_chunk, nullptr, nullptr}, line, 0, chunk};
    // The owner is the address of this very object, so it must stay in place from here on; a copy
    // would still refill through the original.
    chunked.source.owner = &chunked;
    WeaponRecord record{};
    LineScanReport report{};
    explain_weapon_line(chunked.source, record, report);
    return report;
}

// Collects what a scan left, block by block, and uses the source up in doing so. Any check that
// needs the source must come before this one.
std::string remaining(ByteSource& source)
{
    std::string rest;
    while (!byte_source_at_end(source)) {
        rest.append(reinterpret_cast<const char*>(source.next), static_cast<std::size_t>(source.end - source.next));
        // Marks the block as used, so that the next end check has to fetch another block or report
        // the end. Without it the loop would append the same bytes for ever.
        source.next = source.end;
    }
    return rest;
}

struct ScanCase {
    const char* label;
    std::string line;
    // The expected return value: one for the name plus one for each value stored, or
    // SCAN_BLANK_LINE when the line has no name.
    int fields;
    std::string name;
    // The whole array as it should stand after the scan, including the values left over from the
    // previous record.
    Values values;
};

std::string repeat(char byte, std::size_t count)
{
    return std::string(count, byte);
}

// Begins with a space and has no line feed, so it can be put straight behind a name and be
// followed by whatever the case is about.
const std::string ELEVEN = " 1 2 3 4 5 6 7 8 9 10 11";
constexpr Values ONE_TO_ELEVEN{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr Values ONE_THEN_PREVIOUS{1, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};

// Numbers are expected modulo 65536, read as signed. 12345678 is 188 * 65536 + 24910 and so gives
// 24910, 65535 gives -1, and a 1 followed by a million zeros gives 0.
const std::vector<ScanCase>& scan_cases()
{
    using namespace std::string_literals;
    // Lines holding a zero byte need the s suffix, since a plain literal would end at that byte
    // when turned into a string. The case with "12" behind the zero splits its literal because
    // \012 would be read as one octal escape, a line feed.
    static const std::vector<ScanCase> cases{
        {"full line", "Long_sword" + ELEVEN + "\n", 12, "Long_sword", ONE_TO_ELEVEN},
        {"signs and eight digits",
         "W +1 -2 12345678 -12345678 0 00000001 -0 8 9 10 11\n",
         12,
         "W",
         {1, -2, 24910, -24910, 0, 1, 0, 8, 9, 10, 11}},
        {"name of 50 bytes and eleven values", repeat('n', 48) + "_n" + ELEVEN + "\n", 12, repeat('n', 48) + "_n",
         ONE_TO_ELEVEN},
        {"sign alone as the eleventh", "W 1 2 3 4 5 6 7 8 9 10 -\n", 11, "W", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 111}},
        {"text glued to the eleventh", "W" + ELEVEN + "x 12\n", 12, "W", ONE_TO_ELEVEN},
        {"zero byte after the eleventh",
         "W" + ELEVEN +
             "\0"
             "12\n"s,
         12, "W", ONE_TO_ELEVEN},
        {"blank line", "\n", SCAN_BLANK_LINE, PREVIOUS_NAME, PREVIOUS_VALUES},
        {"white space only", " \t\v\f\r\n", SCAN_BLANK_LINE, PREVIOUS_NAME, PREVIOUS_VALUES},
        {"empty last line", "  ", SCAN_BLANK_LINE, PREVIOUS_NAME, PREVIOUS_VALUES},
        {"five values", "Dagger 1 2 3 4 5\n", 6, "Dagger", {1, 2, 3, 4, 5, 106, 107, 108, 109, 110, 111}},
        {"name alone", "Club\n", 1, "Club", PREVIOUS_VALUES},
        {"commas stop after the first", "Bow 1,2,3\n", 2, "Bow", ONE_THEN_PREVIOUS},
        {"carriage return", "Axe" + ELEVEN + "\r\n", 12, "Axe", ONE_TO_ELEVEN},
        {"leading white space and odd separators", " \t Spear\v1\f2\r3\t4 5 6 7 8 9 10 11\n", 12, "Spear",
         ONE_TO_ELEVEN},
        {"twelfth number and comment ignored", "Axe" + ELEVEN + " 12 # heavy\n", 12, "Axe", ONE_TO_ELEVEN},
        {"no line feed at the end", "Axe 1 2", 3, "Axe", {1, 2, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"zero byte among the values",
         "Axe 1 2\0 3 4\n"s,
         3,
         "Axe",
         {1, 2, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"zero byte in the name", "Ax\0e 1 2\n"s, 1, "Ax", PREVIOUS_VALUES},
        {"zero byte first", "\0Axe 1\n"s, SCAN_BLANK_LINE, PREVIOUS_NAME, PREVIOUS_VALUES},
        {"values wrap to 16 bits",
         "W 32768 65535 65536 -65535 -1 300 -32768 4294967296 -4294967297 100000000000000000001 +7\n",
         12,
         "W",
         {-32768, -1, 0, 1, -1, 300, -32768, 0, -1, 1, 7}},
        {"leading zero is decimal",
         "W 010 -0 +00012 0" + repeat('0', 300) + "9\n",
         5,
         "W",
         {10, 0, 12, 9, 105, 106, 107, 108, 109, 110, 111}},
        {"digits then letters", "W 12abc 5\n", 2, "W", {12, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"lone minus", "W 1 - 5\n", 2, "W", ONE_THEN_PREVIOUS},
        {"sign then letter", "W 1 +x\n", 2, "W", ONE_THEN_PREVIOUS},
        {"double sign", "W 1 --5\n", 2, "W", ONE_THEN_PREVIOUS},
        {"point", "W 1 2.5 7\n", 3, "W", {1, 2, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"high byte where a value should be", "W 1 \xB2 3\n", 2, "W", ONE_THEN_PREVIOUS},
        {"high bytes and control bytes are name text", "\xC4pfel\x01 1\n", 2, "\xC4pfel\x01", ONE_THEN_PREVIOUS},
        {"lone 0x1A at the end", "\x1A", 1, "\x1A", PREVIOUS_VALUES},
        {"name of 50 bytes kept whole", repeat('n', 50) + " 1\n", 2, repeat('n', 50), ONE_THEN_PREVIOUS},
        {"longer name cut to 50", repeat('a', 50) + repeat('b', 30) + ELEVEN + "\n", 12, repeat('a', 50),
         ONE_TO_ELEVEN},
        {"long name then nothing", repeat('a', 70) + "\n", 1, repeat('a', 50), PREVIOUS_VALUES},
        {"megabyte comment after the values", "Axe" + ELEVEN + " " + repeat('#', 1 << 20) + "\n", 12, "Axe",
         ONE_TO_ELEVEN},
        {"megabyte of blanks before the name", repeat(' ', 1 << 20) + "Axe 1\n", 2, "Axe", ONE_THEN_PREVIOUS},
        {"megabyte number",
         "W 1" + repeat('0', 1 << 20) + " 2\n",
         3,
         "W",
         {0, 2, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
    };
    return cases;
}

// The next line, which the scan must leave untouched. Longer than
// SCAN_SLACK, so that a case line ending in a line feed lies whole in the
// block with room behind it: the fast paths' condition.
const std::string NEXT_LINE = "Next_weapon 9 8 7 # " + repeat('.', SCAN_SLACK) + "\n";

// Each way of reading a whole line, and whether this CPU and build have it.
struct PathCase {
    ScanPath path;
    const char* name;
};
// The tests that go path by path draw on this table through available_paths, so a new ScanPath
// needs an entry here before they try it.
const std::vector<PathCase> PATHS{
    {SCAN_PATH_EXACT, "exact"},  {SCAN_PATH_SCALAR, "scalar"},  {SCAN_PATH_AVX2, "AVX2"},
    {SCAN_PATH_SSE41, "SSE4.1"}, {SCAN_PATH_AVX512, "AVX-512"},
};

// The paths that can run here, each skipped path said.
std::vector<PathCase> available_paths()
{
    std::vector<PathCase> paths;
    for (const PathCase& path : PATHS) {
        if (scan_path_available(path.path)) {
            paths.push_back(path);
        } else {
            std::cout << "skipped: the " << path.name << " path, which this CPU or build does not have\n";
        }
    }
    return paths;
}

// Tells the cases that stand for the end of the input from those that another line follows. The
// check for empty comes first because back() on an empty string is undefined.
bool ends_with_line_feed(const ScanCase& scan)
{
    return !scan.line.empty() && scan.line.back() == '\n';
}

// The case's line and, when it ends in a line feed, the next one.
std::string case_input(const ScanCase& scan)
{
    // A line without a line feed must stay last. With "Axe 1 2" the next line would join it as
    // "Axe 1 2Next_weapon", and the case would no longer test the end of the input.
    return scan.line + (ends_with_line_feed(scan) ? NEXT_LINE : "");
}

// A source over the whole input in one block. Every case line that ends in
// a line feed takes the whole-line fast path there; that is asserted, so
// that the cases cannot drift off it unnoticed.
ByteSource whole_block(const std::string& input, const ScanCase& scan)
{
    ByteSource source = memory_byte_source(input.data(), input.size());
    // Compared as an equality, so a case without a line feed must also stay off the fast path. It
    // is an EXPECT because the fatal ASSERT macros do not work in a function that returns a value.
    EXPECT_EQ(source.next < source.whole_lines_end, ends_with_line_feed(scan)) << scan.label << ": fast path";
    return source;
}

// Runs one scan on a fresh record and leaves the source used up. Callers that pass no path get
// SCAN_PATH_BEST.
void expect_scan(const ScanCase& scan, ByteSource& source, const std::string& how, ScanPath path = SCAN_PATH_BEST)
{
    WeaponRecord record = previous_record();
    EXPECT_EQ(parse_weapon_line(source, record, path), scan.fields) << scan.label << how;
    EXPECT_EQ(stored_name(record), scan.name) << scan.label << how;
    EXPECT_EQ(stored_values(record), scan.values) << scan.label << how;
    // Even a scan that stops early has to skip to the line feed: "Bow 1,2,3" stores one value, yet
    // ",2,3" must be gone and the next line whole. Without a line feed nothing may be left.
    EXPECT_EQ(remaining(source), ends_with_line_feed(scan) ? NEXT_LINE : "") << scan.label << how;
}

TEST(LineScan, StoresWhatTheLineSuppliesAndStopsAtItsEnd)
{
    for (const PathCase& path : available_paths()) {
        for (const ScanCase& scan : scan_cases()) {
            std::string input = case_input(scan);
            ByteSource whole = whole_block(input, scan);
            expect_scan(scan, whole, std::string(" (one block, ") + path.name + " path)", path.path);
        }
    }
}

TEST(LineScan, ReadsTheSameAcrossAnyRefillBoundary)
{
    // With chunks of 1 there is a block boundary between all neighbouring bytes. The other sizes
    // put it at varying places inside names, numbers and runs of blanks.
    for (std::size_t chunk : {1U, 2U, 3U, 7U}) {
        for (const ScanCase& scan : scan_cases()) {
            if (scan.line.size() > 4096 && chunk < 7) {
                continue; // the megabyte lines take long a byte at a time; 7 covers them
            }
            ChunkedSource chunked{{nullptr, nullptr, refill_chunk, nullptr, nullptr}, case_input(scan), 0, chunk};
            chunked.source.owner = &chunked;
            expect_scan(scan, chunked.source, " (chunks of " + std::to_string(chunk) + ")");
        }
    }
}

// The record starts all zero and the line has no values, so an 'x' that spilled into the values
// would show as a nonzero number. The byte at NAME_MAX_LENGTH must remain the terminator.
TEST(LineScan, CutNameWritesNothingPastTheNameField)
{
    WeaponRecord record{};
    std::string line = repeat('x', 200) + "\n";
    ByteSource source = memory_byte_source(line.data(), line.size());
    parse_weapon_line(source, record);
    EXPECT_EQ(record.name[NAME_MAX_LENGTH], 0);
    EXPECT_EQ(stored_values(record), Values{});
}

// Compares three routes to the same record: parsing followed by replace_underscores,
// convert_weapon_line, and convert_whole_lines limited to one record a call. The names are
// compared over the full field, so leftover bytes behind the terminator have to agree too.
TEST(LineScan, ConvertingSpacesTheNameAsTheUnderscorePassDoes)
{
    for (const PathCase& path : available_paths()) {
        for (const ScanCase& scan : scan_cases()) {
            // The first line puts a long name with underscores into all three records. The case's
            // line then has to overwrite it with a shorter name, or leave it standing when the
            // line is blank.
            std::string input = "Old_blade_of_the_long_name 1\n" + case_input(scan);
            WeaponRecord parsed = previous_record();
            WeaponRecord converted = previous_record();
            // And as the converter's block loop does, a record a call.
            WeaponRecord by_block = previous_record();
            ByteSource first = memory_byte_source(input.data(), input.size());
            ByteSource second = memory_byte_source(input.data(), input.size());
            ByteSource third = memory_byte_source(input.data(), input.size());
            // Overwritten in both rounds, so after the loop it holds the encoding of the record as
            // the second line left it.
            unsigned char stored[RECORD_SIZE];
            for (int line = 0; line < 2; ++line) {
                parse_weapon_line(first, parsed, path.path);
                replace_underscores(parsed);
                convert_weapon_line(second, converted, path.path);
                // convert_whole_lines is called just while next lies before whole_lines_end.
                // Otherwise, as for a last line without a line feed, the record is converted and
                // encoded in two steps, which must give the same bytes.
                if (third.next < third.whole_lines_end) {
                    // One record is expected for a blank line as well; it repeats the values and
                    // name that the record already held.
                    EXPECT_EQ(convert_whole_lines(third, by_block, stored, 1, path.path), 1U) << scan.label;
                } else {
                    convert_weapon_line(third, by_block, path.path);
                    encode_weapon_record(by_block, stored);
                }
            }
            EXPECT_EQ(std::memcmp(parsed.name, converted.name, NAME_FIELD_SIZE), 0) << scan.label << ", " << path.name;
            EXPECT_EQ(stored_values(parsed), stored_values(converted)) << scan.label << ", " << path.name;
            unsigned char expected[RECORD_SIZE];
            encode_weapon_record(converted, expected);
            EXPECT_EQ(std::memcmp(stored, expected, RECORD_SIZE), 0) << scan.label << ", " << path.name << ", by block";
            EXPECT_EQ(std::memcmp(by_block.name, converted.name, NAME_FIELD_SIZE), 0) << scan.label << ", by block";
            EXPECT_EQ(stored_values(by_block), stored_values(converted)) << scan.label << ", by block";
        }
    }
}

TEST(LineScan, ExplainingScansExactlyAsTheConverterDoes)
{
    for (const ScanCase& scan : scan_cases()) {
        WeaponRecord parsed = previous_record();
        WeaponRecord explained = previous_record();
        std::string input = case_input(scan);
        ByteSource first = whole_block(input, scan);
        ByteSource second = memory_byte_source(input.data(), input.size());
        LineScanReport report{};
        // Each call has its own source and record, so the order in which the two arguments are
        // evaluated does not matter.
        EXPECT_EQ(parse_weapon_line(first, parsed), explain_weapon_line(second, explained, report)) << scan.label;
        EXPECT_EQ(std::memcmp(parsed.name, explained.name, NAME_FIELD_SIZE), 0) << scan.label;
        EXPECT_EQ(stored_values(parsed), stored_values(explained)) << scan.label;
        EXPECT_EQ(report.fields_stored, scan.fields) << scan.label;
    }
}

struct ExplainCase {
    const char* label;
    std::string line;
    ScanStop stop;
    // Number of the value at which the scan stopped, counted from 1. "Axe 1 2 3 4 5" ends where
    // the sixth should be and gives 6; a complete line and a blank one give 0.
    std::size_t stop_value;
    // The word found where a number should be, up to white space or the size limit. It stays empty
    // when the line simply ended or a zero byte stopped the scan.
    std::string excerpt;
    // Bit n - 1 stands for value n. In the out of range case 0b11010 marks values 2, 4 and 5,
    // which are 32768, -32769 and 99999999999; 32767 and -32768 still fit.
    std::uint16_t out_of_range;
    // Set for a number standing as a word of its own behind the eleventh value, signed or not.
    // Digits inside a comment such as #12, or deep in text glued to the eleventh, do not count.
    bool twelfth_number;
};

TEST(LineScan, ExplainsWhereAndWhyItStopped)
{
    using namespace std::string_literals;
    const std::vector<ExplainCase> cases{
        {"complete", "Axe" + ELEVEN + "\n", SCAN_STOP_NONE, 0, "", 0, false},
        {"blank", " \n", SCAN_STOP_END_OF_LINE, 0, "", 0, false},
        {"five values", "Axe 1 2 3 4 5\n", SCAN_STOP_END_OF_LINE, 6, "", 0, false},
        {"word", "Axe 1 2 three 4\n", SCAN_STOP_NOT_A_NUMBER, 3, "three", 0, false},
        {"comma", "Axe 1,2\n", SCAN_STOP_NOT_A_NUMBER, 2, ",2", 0, false},
        {"lone sign", "Axe 1 -\n", SCAN_STOP_NOT_A_NUMBER, 2, "-", 0, false},
        {"long word cut", "Axe " + repeat('z', 30) + "\n", SCAN_STOP_NOT_A_NUMBER, 1, repeat('z', 20), 0, false},
        {"zero byte", "Axe 1\0 2\n"s, SCAN_STOP_ZERO_BYTE, 2, "", 0, false},
        {"out of range", "W 32767 32768 -32768 -32769 99999999999 0 0 0 0 0 0\n", SCAN_STOP_NONE, 0, "", 0b11010,
         false},
        {"twelfth number", "Axe" + ELEVEN + " -12\n", SCAN_STOP_NONE, 0, "", 0, true},
        {"comment after", "Axe" + ELEVEN + " #12\n", SCAN_STOP_NONE, 0, "", 0, false},
        {"digit deep in a glued word", "Axe" + ELEVEN + repeat('x', 18) + "5\n", SCAN_STOP_NONE, 0, "", 0, false},
    };
    for (const ExplainCase& scan : cases) {
        WeaponRecord record{};
        LineScanReport report{};
        ByteSource source = memory_byte_source(scan.line.data(), scan.line.size());
        explain_weapon_line(source, record, report);
        EXPECT_EQ(report.stop, scan.stop) << scan.label;
        EXPECT_EQ(report.stop_value, scan.stop_value) << scan.label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.excerpt.bytes), report.excerpt.length), scan.excerpt)
            << scan.label;
        // The table has no column for the cut flag: an expected excerpt that fills the buffer is
        // taken as cut, as with 30 letters of which 20 are kept. A word of exactly that length
        // would need its own flag.
        EXPECT_EQ(report.excerpt.cut, scan.excerpt.size() == SCAN_EXCERPT_SIZE) << scan.label;
        EXPECT_EQ(report.out_of_range, scan.out_of_range) << scan.label;
        EXPECT_EQ(report.twelfth_number, scan.twelfth_number) << scan.label;
    }
}

TEST(LineScan, ReportsTheNameLengthBeforeTheCut)
{
    std::string line = repeat('a', 75) + " 1\n";
    WeaponRecord record{};
    LineScanReport report{};
    ByteSource source = memory_byte_source(line.data(), line.size());
    explain_weapon_line(source, record, report);
    EXPECT_EQ(report.name_length, 75U);
}

struct GluedCase {
    const char* label;
    std::string line;
    // Number of the first value whose digits run straight into other text, counted from 1, or 0 if
    // there is none.
    std::size_t glued_value;
    // The whole word including the digits that were read, so "2.5" and not ".5", cut to the
    // excerpt size when longer.
    std::string glued_word;
    // How many fields were stored before a carriage return that has more text behind it: "A 1\rB
    // 2" gives 2, the name and one value. Behind the eleventh value it is SCAN_PAST_THE_FIELDS. A
    // return followed by nothing but blanks up to the line feed gives 0.
    int carriage_return_after;
};

TEST(LineScan, ExplainsGluedTextAndCarriageReturnsAlikeInAnyChunks)
{
    // Built by appending: GCC 12 warns wrongly on a literal plus a temporary string.
    const std::string ten_values = "W 1 2 3 4 5 6 7 8 9 10";
    // The zero byte case passes its length of 8 explicitly, because the constructor would
    // otherwise stop at the zero.
    const std::vector<GluedCase> cases{
        {"point", "W 1 2.5 3\n", 2, "2.5", 0},
        {"point in the eleventh", ten_values + " 2.5\n", 11, "2.5", 0},
        {"minus between numbers", "W 1 5-3\n", 2, "5-3", 0},
        {"unit", "W 12kg 2\n", 1, "12kg", 0},
        {"glued word cut", std::string("W 1").append(30, 'x').append("\n"), 1, std::string("1").append(19, 'x'), 0},
        {"comment with a space is fine", ten_values + " 11 #x\n", 0, "", 0},
        {"zero byte ends the text", std::string("W 1\0x 2\n", 8), 0, "", 0},
        {"carriage return between weapons", "A 1\rB 2\n", 0, "", 2},
        {"carriage return in the skipped rest", ten_values + " 11 x\ry\n", 0, "", SCAN_PAST_THE_FIELDS},
        {"carriage return before the line feed", "A 1 2\r\n", 0, "", 0},
        {"carriage return then blanks", "A 1 2\r \t\n", 0, "", 0},
    };
    for (const GluedCase& glued : cases) {
        // One byte at a time, then the line in a single chunk. A glued word must come out whole
        // even when the digits and the text behind them arrive in different blocks.
        for (std::size_t chunk : {std::size_t{1}, glued.line.size()}) {
            LineScanReport report = explained_in_chunks(glued.line, chunk);
            std::string label = std::string(glued.label) + " (chunks of " + std::to_string(chunk) + ")";
            EXPECT_EQ(report.glued_value, glued.glued_value) << label;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.glued_word.bytes), report.glued_word.length),
                      glued.glued_word)
                << label;
            EXPECT_EQ(report.carriage_return_after, glued.carriage_return_after) << label;
        }
    }
}

struct LaterFactCase {
    const char* label;
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> glued; // each glued value and its word
    // Number of the value that an empty cell between two tabs stands for. In "W\t1\t2\t\t4" it is
    // 3. Tabs with nothing behind them but the line's end give 0.
    std::size_t empty_cell_value;
    int carriage_return_after;
    bool twelfth_number;
};

TEST(LineScan, ExplainsEveryGluedValueEmptyCellsAndAReturnAfterTheEleventh)
{
    const std::string ten_values = "W 1 2 3 4 5 6 7 8 9 10";
    // A sign behind digits starts a new value, which shifts the numbering. In the first case 5-3
    // fills values 5 and 6, so 0-1 begins at value 9. A word such as 5-3-2 is still listed once,
    // under its first value.
    const std::vector<LaterFactCase> cases{
        {"two glued values", "W 1 2 3 4 5-3 7 8 0-1 10\n", {{5, "5-3"}, {9, "0-1"}}, 0, 0, false},
        {"a word glued on twice", "W 1 5-3-2 4\n", {{2, "5-3-2"}}, 0, 0, false},
        {"glued in the eleventh after another", "W 1 2-3 4 5 6 7 8 9 10-5\n", {{2, "2-3"}, {10, "10-5"}}, 0, 0, false},
        {"empty cell", "W\t1\t2\t\t4\t5\n", {}, 3, 0, false},
        {"empty cell before the first value", "W\t\t1\n", {}, 1, 0, false},
        {"empty cells at the line's end", "W\t1\t\t\n", {}, 0, 0, false},
        {"tabs after the name only", "W\t\n", {}, 0, 0, false},
        {"return right after the eleventh", ten_values + " 11\rAxe 1\n", {}, 0, SCAN_PAST_THE_FIELDS, false},
        {"return then a number after the eleventh", ten_values + " 11\r12 1\n", {}, 0, SCAN_PAST_THE_FIELDS, false},
        {"return and blanks before the line feed", ten_values + " 11 \r \n", {}, 0, 0, false},
        {"twelfth number", ten_values + " 11 12\n", {}, 0, 0, true},
    };
    for (const LaterFactCase& scan : cases) {
        for (std::size_t chunk : {std::size_t{1}, scan.line.size()}) {
            LineScanReport report = explained_in_chunks(scan.line, chunk);
            std::string label = std::string(scan.label) + " (chunks of " + std::to_string(chunk) + ")";
            std::uint16_t glued_values = 0;
            for (const auto& [value, word] : scan.glued) {
                // Builds the mask that the report should hold, bit n - 1 for value n: glued values
                // 5 and 9 give 16 + 256 = 272.
                glued_values = static_cast<std::uint16_t>(glued_values | (1U << (value - 1)));
                const ScanExcerpt& excerpt = report.glued_words[value - 1];
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(excerpt.bytes), excerpt.length), word) << label;
            }
            EXPECT_EQ(report.glued_values, glued_values) << label;
            // The single field names the first glued value, so the pairs in the table must be
            // listed in line order.
            EXPECT_EQ(report.glued_value, scan.glued.empty() ? 0 : scan.glued.front().first) << label;
            EXPECT_EQ(report.empty_cell_value, scan.empty_cell_value) << label;
            EXPECT_EQ(report.carriage_return_after, scan.carriage_return_after) << label;
            EXPECT_EQ(report.twelfth_number, scan.twelfth_number) << label;
        }
    }
}

TEST(LineScan, TellsTheFirstByteThatTheNameCutDropped)
{
    // The name has 51 bytes and 50 are kept, so the cut falls inside the two-byte UTF-8 character:
    // 0xC3 stays and 0xA9 is the first byte dropped.
    std::string line = repeat('n', 49) + "\xC3\xA9 1\n";
    WeaponRecord record{};
    LineScanReport report{};
    ByteSource source = memory_byte_source(line.data(), line.size());
    explain_weapon_line(source, record, report);
    EXPECT_EQ(report.byte_cut_off, 0xA9);
}

// Hands out its bytes in blocks that end at the given offsets, then the
// rest in one.
struct CutSource {
    ByteSource source;
    std::string bytes;
    // Offsets into bytes, in ascending order and below its size. A larger one would make the
    // refill hand out memory behind the string.
    std::vector<std::size_t> cuts;
    std::size_t offset = 0;
    std::size_t cut = 0;
};

// With 12 bytes and cuts at 4 and 9 the blocks are 0 to 4, 4 to 9 and 9 to 12, and the next call
// returns false.
bool refill_at_cuts(ByteSource& source)
{
    auto* cutting = static_cast<CutSource*>(source.owner);
    if (cutting->offset == cutting->bytes.size()) {
        return false;
    }
    std::size_t until = cutting->bytes.size();
    // Passes over cuts that are not ahead of the current offset, so a repeated cut or one at 0
    // cannot produce an empty block.
    while (cutting->cut < cutting->cuts.size() && cutting->cuts[cutting->cut] <= cutting->offset) {
        ++cutting->cut;
    }
    if (cutting->cut < cutting->cuts.size()) {
        until = cutting->cuts[cutting->cut];
    }
    source.next = reinterpret_cast<const unsigned char*>(cutting->bytes.data()) + cutting->offset;
    source.end = reinterpret_cast<const unsigned char*>(cutting->bytes.data()) + until;
    cutting->offset = until;
    return true;
}

struct LongRunCase {
    std::string label;
    std::string line;
    std::string name;
    // Length as written in the line, before the cut to NAME_MAX_LENGTH.
    std::size_t name_length;
    int carriage_return_after;
    // The defaults from here on describe a complete line, so that most cases can leave these
    // fields out.
    int fields = 12;
    Values values = ONE_TO_ELEVEN;
    std::string next_line = NEXT_LINE; // what the scan must leave
};

// `count` bytes of `pattern` repeated.
std::string cycle(const std::string& pattern, std::size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        // Adds one byte at a time and so stops at exactly the count, even inside the pattern:
        // "abc" and 5 give "abcab". The pattern must not be empty, because its size is the
        // divisor.
        bytes += pattern[bytes.size() % pattern.size()];
    }
    return bytes;
}

constexpr std::size_t WORD_SIZE = 8;

// Names past the bytes kept and runs of white space, of lengths about a
// word, a vector stride and a few of them, so that the skipping starts
// and stops on every side of its strides.
std::vector<LongRunCase> long_run_cases()
{
    std::vector<LongRunCase> cases;
    // The lengths 50, 58 and 114 come with both neighbours. 50 bytes of a name are kept, 58 lies
    // one word of 8 beyond that, and 114 lies 64 beyond.
    for (std::size_t length :
         {49U, 50U, 51U, 57U, 58U, 59U, 64U, 65U, 72U, 113U, 114U, 115U, 121U, 178U, 179U, 1000U}) {
        std::string size = " of " + std::to_string(length);
        // The control bytes in the last pattern border on white space: 0x08 and 0x0E enclose the
        // range from tab to carriage return, and 0x1F comes just before the space. A range check
        // off by one would end the name there.
        for (const std::string& text :
             {std::string("n"), std::string("ab_\xC3\xA9z"), std::string("ab\x01\x1F\x0E\x08z")}) {
            std::string name = cycle(text, length);
            std::string kind = text.size() == 1 ? "name"
                               : text[2] == '_' ? "name of high bytes"
                                                : "name of control bytes";
            cases.push_back({kind + size, name + ELEVEN + "\n", name.substr(0, NAME_MAX_LENGTH), length, 0});
        }
        cases.push_back({"spaces" + size, "Axe" + repeat(' ', length) + ELEVEN + "\n", "Axe", 3, 0});
        cases.push_back({"tabs" + size, "Axe" + repeat('\t', length) + ELEVEN + "\n", "Axe", 3, 0});
        // The run contains carriage returns and the values follow it, so a return after one field,
        // the name, is reported.
        cases.push_back({"mixed white space" + size, "Axe" + cycle(" \t\v\f\r", length) + ELEVEN + "\n", "Axe", 3, 1});
        cases.push_back(
            {"spaces then a return" + size, "Axe" + repeat(' ', length) + "\r" + ELEVEN + "\n", "Axe", 3, 1});
        cases.push_back({"spaces before the name" + size, repeat(' ', length) + "Axe" + ELEVEN + "\n", "Axe", 3, 0});
        cases.push_back({"name alone" + size, repeat('n', length) + "\n",
                         repeat('n', std::min(length, NAME_MAX_LENGTH)), length, 0, 1, PREVIOUS_VALUES});
        // The next line starts with 16 blanks here. A skip over white space that ran past the line
        // feed would swallow some of them, and the comparison of the remaining bytes would show
        // it.
        cases.push_back({"white space alone" + size, cycle("\t \f", length) + "\n", PREVIOUS_NAME, 0, 0,
                         SCAN_BLANK_LINE, PREVIOUS_VALUES, repeat(' ', 2 * WORD_SIZE) + NEXT_LINE});
        cases.push_back({"spaces after the values" + size, "Axe" + ELEVEN + repeat(' ', length) + "\n", "Axe", 3, 0});
        cases.push_back({"spaces then a zero byte" + size, "Axe 1" + repeat(' ', length) + std::string(1, '\0') + "2\n",
                         "Axe", 3, 0, 2, ONE_THEN_PREVIOUS});
    }
    return cases;
}

// The path matters for plain parsing alone; explain_weapon_line takes none. The report is checked
// only when explaining, since parsing leaves it at zero.
void expect_long_run(const LongRunCase& scan, ByteSource& source, const std::string& how, bool explain,
                     ScanPath path = SCAN_PATH_BEST)
{
    WeaponRecord record = previous_record();
    LineScanReport report{};
    int fields = explain ? explain_weapon_line(source, record, report) : parse_weapon_line(source, record, path);
    EXPECT_EQ(fields, scan.fields) << scan.label << how;
    EXPECT_EQ(stored_name(record), scan.name) << scan.label << how;
    EXPECT_EQ(stored_values(record), scan.values) << scan.label << how;
    EXPECT_EQ(remaining(source), scan.next_line) << scan.label << how;
    if (explain) {
        EXPECT_EQ(report.name_length, scan.name_length) << scan.label << how;
        // Indexing the line works because the cases with a name over the limit have it at the very
        // start, with no blanks before it. Storing it in an unsigned char keeps 0xC3 as 195 and
        // not as a negative number.
        unsigned char cut_off = scan.name_length > NAME_MAX_LENGTH ? scan.line[NAME_MAX_LENGTH] : 0;
        EXPECT_EQ(report.byte_cut_off, cut_off) << scan.label << how;
        EXPECT_EQ(report.carriage_return_after, scan.carriage_return_after) << scan.label << how;
    }
}

TEST(LineScan, LongNamesAndBlankRunsReadTheSameWhereverABlockEnds)
{
    for (const LongRunCase& scan : long_run_cases()) {
        std::string input = scan.line + scan.next_line;
        for (const PathCase& path : available_paths()) {
            ByteSource whole = memory_byte_source(input.data(), input.size());
            expect_long_run(scan, whole, std::string(" (one block, ") + path.name + " path)", false, path.path);
        }
        std::vector<std::vector<std::size_t>> cut_sets;
        // One set for each position inside the line, so the line is split in two at every possible
        // place.
        for (std::size_t at = 1; at < scan.line.size(); ++at) {
            cut_sets.push_back({at});
        }
        // Also cuts the whole input, next line included, at regular distances. The shortest input
        // is longer than 64 bytes, so none of these sets is empty and front() below is valid.
        for (std::size_t every : {1U, 9U, 64U}) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = every; at < input.size(); at += every) {
                cuts.push_back(at);
            }
            cut_sets.push_back(cuts);
        }
        for (const std::vector<std::size_t>& cuts : cut_sets) {
            std::string how = " (blocks ending at " + std::to_string(cuts.front()) +
                              (cuts.size() > 1 ? " and every " + std::to_string(cuts.front()) + " after" : "") + ")";
            for (bool explain : {false, true}) {
                // Takes its own copies of the input and the cuts, and is built anew for each run
                // because a scan moves its offset and cut index forward.
                CutSource cutting{{nullptr, nullptr, refill_at_cuts, nullptr, nullptr}, input, cuts};
                cutting.source.owner = &cutting;
                expect_long_run(scan, cutting.source, how + (explain ? ", explained" : ""), explain);
            }
        }
    }
}

} // namespace
