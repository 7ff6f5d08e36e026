// Boundary sweeps of the line scan: one dimension of a line at a time,
// every value of it, on every path that this CPU and build have, each
// line held to the reference scan in fuzz/. The lines lie in heap buffers
// cut to size, so that a read past what a path may read shows under
// AddressSanitizer: a fast path's buffer ends SCAN_SLACK bytes after the
// line feed, the exact path's with the line.
#include "line_scan.h"
#include "reference_scan.h"
#include "whole_line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct PathCase {
    ScanPath path;
    const char* name;
};

const PathCase PATHS[] = {
    {SCAN_PATH_EXACT, "exact"},  {SCAN_PATH_SCALAR, "scalar"},  {SCAN_PATH_AVX2, "AVX2"},
    {SCAN_PATH_SSE41, "SSE4.1"}, {SCAN_PATH_AVX512, "AVX-512"},
};

void PrintTo(const PathCase& path, std::ostream* out)
{
    *out << "the " << path.name << " path";
}

bool is_vector_path(ScanPath path)
{
    return path == SCAN_PATH_AVX2 || path == SCAN_PATH_SSE41 || path == SCAN_PATH_AVX512;
}

// The vector path's own scan of a whole line, with nothing to fall back on.
int vector_scan(ScanPath path, const unsigned char* line, WeaponRecord& record)
{
    const unsigned char* stop = nullptr;
    switch (path) {
    case SCAN_PATH_AVX2:
        return whole_line_scan_avx2(line, record, stop, false);
    case SCAN_PATH_AVX512:
        return whole_line_scan_avx512(line, record, stop, false);
    default:
        return whole_line_scan_sse41(line, record, stop, false);
    }
}

// A line of a sweep, and whether the vector paths read it themselves
// rather than leave it to the scalar path.
struct SweepLine {
    std::string label;
    std::string line;
    bool vector_line;
};

// What each line is scanned after: a record that a longer name left, and
// one that a shorter name left with the tail of a longer one behind its
// zero byte, as the format keeps it.
struct Prior {
    const char* label;
    WeaponRecord record;
};

std::vector<Prior> priors()
{
    Prior longer{"after a longer name", {}};
    std::memset(longer.record.name, 'L', NAME_MAX_LENGTH);
    longer.record.name[NAME_MAX_LENGTH] = 0;
    Prior shorter{"after a shorter name", {}};
    std::memset(shorter.record.name, 0xEE, NAME_FIELD_SIZE);
    shorter.record.name[0] = 'S';
    shorter.record.name[1] = 0;
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        longer.record.values[i] = static_cast<std::int16_t>(1000 + i);
        shorter.record.values[i] = static_cast<std::int16_t>(-1000 - static_cast<int>(i));
    }
    return {longer, shorter};
}

ReferenceRecord as_reference(const WeaponRecord& record)
{
    ReferenceRecord reference{};
    std::memcpy(reference.name, record.name, NAME_FIELD_SIZE);
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        reference.values[i] = static_cast<std::uint16_t>(record.values[i]);
    }
    return reference;
}

void expect_same(const WeaponRecord& record, const ReferenceRecord& reference, const std::string& label)
{
    EXPECT_EQ(std::memcmp(record.name, reference.name, NAME_FIELD_SIZE), 0) << label << ": the name field";
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        EXPECT_EQ(static_cast<std::uint16_t>(record.values[i]), reference.values[i]) << label << ": value " << i + 1;
    }
}

// What the bytes behind a fast path's line feed hold: more numbers, which
// a path that missed the line feed would read as values.
constexpr char SLACK_FILL[] = " 7";

// The line in a heap buffer of its own: on a fast path followed by exactly
// SCAN_SLACK bytes, on the exact path alone.
struct LineBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size;
};

LineBuffer buffer_for(const std::string& line, ScanPath path)
{
    std::size_t size = line.size() + (path == SCAN_PATH_EXACT ? 0 : SCAN_SLACK);
    LineBuffer buffer{std::make_unique<unsigned char[]>(size), size};
    std::memcpy(buffer.bytes.get(), line.data(), line.size());
    for (std::size_t i = line.size(); i < size; ++i) {
        buffer.bytes[i] = static_cast<unsigned char>(SLACK_FILL[(i - line.size()) % 2]);
    }
    return buffer;
}

// Scans `line` from a buffer cut for `path` after `prior`, storing
// underscores and spacing them, and holds both to the reference.
void expect_scan_like_reference(const std::string& line, const Prior& prior, const PathCase& path,
                                const std::string& label)
{
    LineBuffer buffer = buffer_for(line, path.path);
    ReferenceRecord reference = as_reference(prior.record);
    int expected = reference_scan(buffer.bytes.get(), line.size(), reference);
    for (bool spaced : {false, true}) {
        ByteSource source = memory_byte_source(buffer.bytes.get(), buffer.size);
        ASSERT_EQ(source.next < source.whole_lines_end, path.path != SCAN_PATH_EXACT) << label << ": a fast path";
        WeaponRecord record = prior.record;
        int fields =
            spaced ? convert_weapon_line(source, record, path.path) : parse_weapon_line(source, record, path.path);
        if (spaced) {
            reference_underscores(reference);
        }
        EXPECT_EQ(fields, expected) << label;
        expect_same(record, reference, label + (spaced ? ", spaced" : ""));
        EXPECT_EQ(source.next, buffer.bytes.get() + line.size()) << label << ": where the next line starts";
    }
    if (path.path != SCAN_PATH_EXACT) {
        // The converter's block form, on the line alone in its block.
        ByteSource source = memory_byte_source(buffer.bytes.get(), buffer.size);
        WeaponRecord record = prior.record;
        unsigned char out[RECORD_SIZE];
        ASSERT_EQ(convert_whole_lines(source, record, out, 1, path.path), 1U) << label << ", block form";
        WeaponRecord stored{};
        decode_weapon_record(out, stored);
        expect_same(stored, reference, label + ", block form");
        expect_same(record, reference, label + ", block form, the record carried over");
        EXPECT_EQ(source.next, buffer.bytes.get() + line.size()) << label << ", block form: the next line";
    }
}

// Holds `sweep`'s line on `path` to the reference, on the exact path also
// as the input's last line with no line feed, and asserts which path read
// it.
void expect_like_reference(const SweepLine& sweep, const Prior& prior, const PathCase& path)
{
    std::string label = sweep.label + ", " + prior.label + ", " + path.name + " path";
    expect_scan_like_reference(sweep.line, prior, path, label);
    if (path.path == SCAN_PATH_EXACT) {
        expect_scan_like_reference(sweep.line.substr(0, sweep.line.size() - 1), prior, path,
                                   label + ", as the last line, with no line feed");
        return;
    }
    LineBuffer buffer = buffer_for(sweep.line, path.path);
    ByteSource short_of_slack = memory_byte_source(buffer.bytes.get(), buffer.size - 1);
    EXPECT_EQ(short_of_slack.whole_lines_end, short_of_slack.next)
        << label << ": one byte short of SCAN_SLACK behind it, a line is not whole";
    if (is_vector_path(path.path)) {
        WeaponRecord record = prior.record;
        int fields = vector_scan(path.path, buffer.bytes.get(), record);
        EXPECT_EQ(fields != SCAN_NOT_ON_THIS_PATH, sweep.vector_line)
            << label << (sweep.vector_line ? ": left to the scalar path" : ": read by the vector path");
    }
}

class LineScanSweep : public testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override
    {
        if (!scan_path_available(GetParam().path)) {
            GTEST_SKIP() << "this CPU or build has no " << GetParam().name << " path";
        }
    }

    static void sweep(const std::vector<SweepLine>& lines)
    {
        for (const Prior& prior : priors()) {
            for (const SweepLine& line : lines) {
                expect_like_reference(line, prior, GetParam());
            }
        }
    }
};

const std::vector<std::string> ELEVEN_VALUES{"9", "3", "1", "35", "4", "0", "0", "0", "300", "2", "-7"};

// A line of eleven values, each after its separator.
std::string values_line(const std::string& name, const std::vector<std::string>& separators,
                        const std::vector<std::string>& values)
{
    std::string line = name;
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        line += separators[i] + values[i];
    }
    return line + "\n";
}

const std::vector<std::string> SPACES(VALUE_COUNT, " ");

// The name's bytes: underscores, a UTF-8 letter, digits and signs, which a
// name may hold, at every place of it in turn.
std::string name_of_length(std::size_t length)
{
    static const std::string pattern = "Long_sw\xC3\xB6rd+-09";
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        name += pattern[i % pattern.size()];
    }
    return name;
}

// A name longer than this is cut; one of no bytes leaves the line to
// start with the separator, and the first value becomes the name.
constexpr std::size_t LONGEST_NAME_SWEPT = NAME_MAX_LENGTH + 2;

TEST_P(LineScanSweep, EveryNameLength)
{
    std::vector<SweepLine> lines;
    for (std::size_t length = 0; length <= LONGEST_NAME_SWEPT; ++length) {
        lines.push_back({"name of " + std::to_string(length) + " bytes",
                         values_line(name_of_length(length), SPACES, ELEVEN_VALUES),
                         length >= 1 && length <= NAME_MAX_LENGTH});
    }
    sweep(lines);
}

// More digits than fit the vector paths' lanes, and than a 32-bit
// accumulator holds without wrapping.
constexpr std::size_t MOST_DIGITS_SWEPT = 12;
// A sign and its digits in one 64-bit lane.
constexpr std::size_t VECTOR_WORD_BYTES = 8;

TEST_P(LineScanSweep, EveryDigitCountWithEachSignInEachPlace)
{
    static const std::string digits = "987654321098";
    static_assert(MOST_DIGITS_SWEPT <= 12);
    std::vector<SweepLine> lines;
    for (const std::string sign : {"", "+", "-"}) {
        for (std::size_t count = 1; count <= MOST_DIGITS_SWEPT; ++count) {
            for (std::size_t place = 0; place < VALUE_COUNT; ++place) {
                std::vector<std::string> values = ELEVEN_VALUES;
                values[place] = sign + digits.substr(digits.size() - count);
                lines.push_back({"value " + std::to_string(place + 1) + " \"" + values[place] + "\"",
                                 values_line("Sword", SPACES, values), values[place].size() <= VECTOR_WORD_BYTES});
            }
        }
    }
    sweep(lines);
}

TEST_P(LineScanSweep, FirstValuesEndingNearTheLineStart)
{
    // A vector path may read a value from the eight bytes before its end;
    // after a short name those of the first values start before the line,
    // which begins its buffer here.
    std::vector<SweepLine> lines;
    for (std::size_t length = 1; length < VECTOR_WORD_BYTES; ++length) {
        for (const std::string sign : {"", "+", "-"}) {
            for (const std::string digits : {"5", "42"}) {
                std::vector<std::string> values = ELEVEN_VALUES;
                values[0] = sign + digits;
                values[1] = sign + "7";
                values[2] = digits;
                lines.push_back({"name of " + std::to_string(length) + " bytes, value 1 \"" + values[0] + "\"",
                                 values_line(name_of_length(length), SPACES, values), true});
            }
        }
    }
    sweep(lines);
}

TEST_P(LineScanSweep, EachWhiteSpaceByteAloneAndTwiceInEachGap)
{
    std::vector<SweepLine> lines;
    for (char blank : {'\t', '\v', '\f', '\r', ' '}) {
        for (std::size_t run = 1; run <= 2; ++run) {
            for (std::size_t gap = 0; gap < VALUE_COUNT; ++gap) {
                std::vector<std::string> separators = SPACES;
                separators[gap] = std::string(run, blank);
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(blank));
                lines.push_back(
                    {std::string(hex) + " times " + std::to_string(run) + " before value " + std::to_string(gap + 1),
                     values_line("Sword", separators, ELEVEN_VALUES), blank == '\t' || blank == ' '});
            }
        }
    }
    sweep(lines);
}

// The vector paths find the values in a window of this many bytes from
// the name's end; a line whose values run past it is the scalar path's.
constexpr std::size_t VALUE_WINDOW = 64;

TEST_P(LineScanSweep, TheValueWindowsEndAtEveryByteOfTheLastValue)
{
    std::vector<SweepLine> lines;
    for (const std::string last : {"12345678", "-1234567", "123456789012"}) {
        for (std::size_t padding = 0; padding < 2 * VALUE_WINDOW; ++padding) {
            // Spaces, then tabs, before the first value: a separator at every
            // byte of the window, of each kind.
            std::vector<std::string> separators = SPACES;
            separators[0] = std::string(1 + padding % VALUE_WINDOW, padding < VALUE_WINDOW ? ' ' : '\t');
            std::vector<std::string> values = ELEVEN_VALUES;
            values[VALUE_COUNT - 1] = last;
            std::string line = values_line("Sword", separators, values);
            // The byte that ends the last value, counted from the name's end.
            std::size_t last_end = line.size() - 1 - std::string("Sword").size();
            std::string label = "last value ";
            label.append(last).append(" ending at byte ").append(std::to_string(last_end)).append(" of the window");
            lines.push_back({label, line, last_end < VALUE_WINDOW && last.size() <= VECTOR_WORD_BYTES});
        }
    }
    sweep(lines);
}

TEST_P(LineScanSweep, EachSeparatorOfAFullWindowAsTheOtherKind)
{
    std::vector<SweepLine> lines;
    for (char kind : {' ', '\t'}) {
        char other = kind == ' ' ? '\t' : ' ';
        std::vector<std::string> separators(VALUE_COUNT, std::string(1, kind));
        std::string plain = values_line("Sword", separators, ELEVEN_VALUES);
        // Padding before the first value, so that the line feed after the
        // last value is the window's last byte: separators lie in every
        // chunk of the window.
        separators[0] = std::string(VALUE_WINDOW + 1 - (plain.size() - std::string("Sword").size()), kind);
        plain = values_line("Sword", separators, ELEVEN_VALUES);
        for (std::size_t at = 0; at < plain.size(); ++at) {
            if (plain[at] == kind) {
                std::string line = plain;
                line[at] = other;
                lines.push_back(
                    {"the separator at byte " + std::to_string(at) + " of a full window swapped", line, true});
            }
        }
    }
    sweep(lines);
}

// Past the kept bytes, a long name and a long run of white space are
// skipped in strides of machine words and of vectors of up to 64 bytes:
// lengths to a few strides past the cut, every one of them.
constexpr std::size_t LONGEST_RUN_SWEPT = NAME_MAX_LENGTH + std::size_t{3} * 64 + 9;

TEST_P(LineScanSweep, EveryLengthOfALongNameAndOfALongRunOfWhiteSpace)
{
    std::vector<SweepLine> lines;
    for (std::size_t length = NAME_MAX_LENGTH + 1; length <= LONGEST_RUN_SWEPT; ++length) {
        lines.push_back({"name of " + std::to_string(length) + " bytes",
                         values_line(name_of_length(length), SPACES, ELEVEN_VALUES), false});
    }
    for (const std::string pattern : {" ", "\t", " \t", "\t\v\f\r "}) {
        for (std::size_t length = 2; length <= LONGEST_RUN_SWEPT; ++length) {
            std::string run;
            for (std::size_t i = 0; i < length; ++i) {
                run += pattern[i % pattern.size()];
            }
            std::vector<std::string> separators = SPACES;
            separators[0] = run;
            std::string line = values_line("Sword", separators, ELEVEN_VALUES);
            // The vector paths take spaces and tabs alone, in their window.
            bool plain = pattern.find_first_not_of(" \t") == std::string::npos &&
                         line.size() - 1 - std::string("Sword").size() < VALUE_WINDOW;
            std::string label = std::to_string(length) + " bytes of white space";
            label.append(pattern.size() == 1 ? " alike" : " mixed").append(" before value 1");
            lines.push_back({label, line, plain});
            lines.push_back({label + ", before the name", run + values_line("Sword", SPACES, ELEVEN_VALUES), false});
            lines.push_back({label + ", alone on its line", run + "\n", false});
        }
    }
    sweep(lines);
}

// Hands out its bytes in two pieces, split at `split`, each in a heap
// buffer of exactly its size, so that reading past a piece shows.
struct SplitSource {
    ByteSource source;
    std::string bytes;
    std::size_t split;
    std::size_t handed_out;
    std::unique_ptr<unsigned char[]> piece;
};

bool refill_split(ByteSource& source)
{
    auto* split = static_cast<SplitSource*>(source.owner);
    std::size_t piece_end = split->handed_out < split->split ? split->split : split->bytes.size();
    if (split->handed_out == piece_end) {
        return false;
    }
    std::size_t size = piece_end - split->handed_out;
    split->piece = std::make_unique<unsigned char[]>(size);
    std::memcpy(split->piece.get(), split->bytes.data() + split->handed_out, size);
    source.next = split->piece.get();
    source.end = source.next + size;
    split->handed_out = piece_end;
    return true;
}

// Long enough that the line before it lies whole in its block, with
// SCAN_SLACK bytes behind its line feed.
std::string comment_line(const std::string& name)
{
    std::string line = values_line(name, SPACES, ELEVEN_VALUES);
    line.pop_back();
    line.append(" ").append(SCAN_SLACK, '#').append("\n");
    return line;
}

TEST_P(LineScanSweep, TheBlockEndAtEveryByteOfALine)
{
    const std::string before = values_line("Before", SPACES, ELEVEN_VALUES);
    const std::string filler = comment_line("Filler");
    const std::string after = values_line("After", SPACES, ELEVEN_VALUES);
    const std::string last = comment_line("Last");
    const std::vector<std::string> split_lines{
        values_line("Long_sword", SPACES, {"-9", "+3", "1", "35", "4", "0", "0", "0", "300", "2", "12345678"}),
        " \t" + name_of_length(LONGEST_NAME_SWEPT) + " 1\v2\f3\r4 5 6 7 8 -9 +10 4294967297 12 x\r\n",
        // Long runs, cut in every stride of their skipping.
        name_of_length(LONGEST_RUN_SWEPT) + std::string(LONGEST_RUN_SWEPT, ' ') + "1" +
            std::string(LONGEST_RUN_SWEPT, '\t') + "2 \t\v\f\r \t\v\f\r 3 4 5 6 7 8 9 10 11\n",
    };
    for (const std::string& line : split_lines) {
        const std::vector<std::string> lines{before, filler, line, after, last};
        std::string table;
        for (const std::string& each : lines) {
            table += each;
        }
        std::size_t line_start = before.size() + filler.size();
        for (std::size_t at = 0; at <= line.size(); ++at) {
            std::string label = "block end at byte " + std::to_string(at) + " of \"" + line.substr(0, 12) + "\", " +
                                GetParam().name + " path";
            SplitSource split{{nullptr, nullptr, refill_split, nullptr, nullptr}, table, line_start + at, 0, nullptr};
            split.source.owner = &split;
            WeaponRecord record{};
            ReferenceRecord reference{};
            for (std::size_t index = 0; index < lines.size(); ++index) {
                ASSERT_FALSE(byte_source_at_end(split.source)) << label;
                bool fast = split.source.next < split.source.whole_lines_end;
                // Where a whole line lies; the exact path reads it byte by byte even so.
                if (index == 2) {
                    EXPECT_EQ(fast, at == 0) << label << ": the split line on a fast path";
                } else if (index == 0 || index == 3) {
                    EXPECT_TRUE(fast) << label << ", line " << index << ": a fast path";
                }
                int expected = reference_scan(reinterpret_cast<const unsigned char*>(lines[index].data()),
                                              lines[index].size(), reference);
                EXPECT_EQ(parse_weapon_line(split.source, record, GetParam().path), expected)
                    << label << ", line " << index;
                expect_same(record, reference, label + ", line " + std::to_string(index));
            }
            EXPECT_TRUE(byte_source_at_end(split.source)) << label;
        }
    }
}

// The converter's loop over `table`, which lies in a heap buffer of its
// size: the lines whole in the block by the block form, at most `room`
// records a call, and the last lines, which have no SCAN_SLACK bytes
// behind them, a line at a time. Returns the records' bytes.
std::string converted_by_blocks(const std::string& table, ScanPath path, std::size_t room, WeaponRecord record)
{
    auto bytes = std::make_unique<unsigned char[]>(table.size());
    std::memcpy(bytes.get(), table.data(), table.size());
    ByteSource source = memory_byte_source(bytes.get(), table.size());
    std::vector<unsigned char> block(room * RECORD_SIZE);
    std::string records;
    while (!byte_source_at_end(source)) {
        if (source.next < source.whole_lines_end) {
            const unsigned char* whole_lines_end = source.whole_lines_end;
            std::size_t written = convert_whole_lines(source, record, block.data(), room, path);
            EXPECT_GT(written, 0U) << "no line converted before the block's last whole line";
            EXPECT_LE(source.next, whole_lines_end) << "a line converted that is not whole in the block";
            if (written == 0) {
                break;
            }
            records.append(reinterpret_cast<const char*>(block.data()), written * RECORD_SIZE);
            continue;
        }
        convert_weapon_line(source, record, path);
        unsigned char stored[RECORD_SIZE];
        encode_weapon_record(record, stored);
        records.append(reinterpret_cast<const char*>(stored), RECORD_SIZE);
    }
    return records;
}

// The lines of `table`, the last one with or without its line feed.
std::vector<std::string> lines_of(const std::string& table)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        std::size_t line_feed = table.find('\n', start);
        std::size_t end = line_feed == std::string::npos ? table.size() : line_feed + 1;
        lines.push_back(table.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Holds the block forms' records of `table`, after each prior record and
// with each of `rooms`, to the reference scan's, spaced as the converter
// spaces names, line by line.
void expect_blocks_like_reference(const std::string& table, ScanPath path, const std::vector<std::size_t>& rooms,
                                  const std::string& label)
{
    const std::vector<std::string> lines = lines_of(table);
    for (const Prior& prior : priors()) {
        std::string expected;
        ReferenceRecord reference = as_reference(prior.record);
        for (const std::string& line : lines) {
            reference_scan(reinterpret_cast<const unsigned char*>(line.data()), line.size(), reference);
            reference_underscores(reference);
            expected.append(reinterpret_cast<const char*>(reference.name), NAME_FIELD_SIZE);
            for (std::uint16_t value : reference.values) {
                expected.push_back(static_cast<char>(value & 0xFFU));
                expected.push_back(static_cast<char>(value >> 8U));
            }
        }
        for (std::size_t room : rooms) {
            std::string how = label + ", " + prior.label + ", " + std::to_string(room) + " records a block";
            std::string records = converted_by_blocks(table, path, room, prior.record);
            ASSERT_EQ(records.size(), expected.size()) << how << ": one record a line";
            for (std::size_t line = 0; line < lines.size(); ++line) {
                if (records.compare(line * RECORD_SIZE, RECORD_SIZE, expected, line * RECORD_SIZE, RECORD_SIZE) != 0) {
                    ADD_FAILURE() << how << ": line " << line << " \"" << lines[line].substr(0, 40) << "\"";
                    break;
                }
            }
        }
    }
}

// A line of exactly `length` bytes with its line feed: a name of at most
// `name_length` bytes, as many of the eleven values as fit, and spaces
// before value 1 for the rest of the room.
std::string line_of_length(std::size_t length, std::size_t name_length)
{
    if (length <= 1) {
        return "\n";
    }
    std::string name = name_of_length(std::min(name_length, length - 1));
    std::string line = name;
    for (const std::string& value : ELEVEN_VALUES) {
        if (line.size() + 1 + value.size() + 1 > length) {
            break;
        }
        line += " " + value;
    }
    line.insert(name.size(), length - 1 - line.size(), ' ');
    return line + "\n";
}

// Blocks of as many records as the converter's, and fewer, to the stretch
// of indexed line feeds and either side of it.
const std::vector<std::size_t> ROOMS{4096, 1, 7, 127, 128, 129};

// Bytes a line-feed compare takes at once, and line feeds and bytes
// indexed before a parse (record/line_feed_index.h).
constexpr std::size_t CHUNK_BYTES = 64;
constexpr std::size_t STRETCH = 128;
// Enough lines for a few stretches.
constexpr std::size_t TABLE_LINES = 3 * STRETCH + 17;

TEST_P(LineScanSweep, LineFeedsAtEveryByteOfAChunkAndAcrossStretches)
{
    // Lines of one length each table: their line feeds fall at every byte
    // of a chunk in turn, and the stretches end at every place. Names of
    // changing lengths, some cut, leave tails behind their zero bytes.
    for (std::size_t length = 1; length <= 2 * CHUNK_BYTES + 3; ++length) {
        std::string table;
        for (std::size_t line = 0; line < TABLE_LINES; ++line) {
            table += line_of_length(length, 1 + (line * 13) % (NAME_MAX_LENGTH + 10));
        }
        std::string label = "lines of " + std::to_string(length) + " bytes";
        expect_blocks_like_reference(table, GetParam().path, ROOMS, label);
        table.pop_back();
        expect_blocks_like_reference(table, GetParam().path, {4096}, label + ", the last with no line feed");
    }
    // Longer lines, which a stretch ends before and which are read alone:
    // their line feeds at every byte of a few chunks.
    constexpr std::size_t LONG_LINE_LINES = 20;
    for (std::size_t length = 2 * CHUNK_BYTES + 4; length <= 7 * CHUNK_BYTES + 2; ++length) {
        std::string table;
        for (std::size_t line = 0; line < LONG_LINE_LINES; ++line) {
            table += line_of_length(length, 1 + (line * 13) % (NAME_MAX_LENGTH + 10));
        }
        expect_blocks_like_reference(table, GetParam().path, {4096}, "lines of " + std::to_string(length) + " bytes");
    }
}

TEST_P(LineScanSweep, MoreLineFeedsThanAStretchHoldsAndLinesLongerThanAStretch)
{
    const std::string plain = values_line("Sword", SPACES, ELEVEN_VALUES);
    // A chunk's worth of line feeds at once, from every place of the
    // stretch and of the chunk on.
    for (std::size_t before = 0; before <= STRETCH + 1; ++before) {
        for (std::size_t shift : {std::size_t{0}, std::size_t{1}, CHUNK_BYTES - 1}) {
            std::string table = std::string(shift, 'x') + plain;
            for (std::size_t line = 0; line < before; ++line) {
                table += line % 2 == 0 ? "\n" : plain;
            }
            table.append(2 * STRETCH + CHUNK_BYTES + 1, '\n').append(plain).append(plain);
            expect_blocks_like_reference(table, GetParam().path, {4096, STRETCH},
                                         std::to_string(before) + " lines, then line feeds alone, shifted by " +
                                             std::to_string(shift));
        }
    }
    // Lines longer than a stretch of ordinary ones: a comment, a name and
    // a run of white space, then lines of all lengths, or a few short ones,
    // so that the last long line ends at every distance before the last
    // whole line's end.
    const std::size_t longer = STRETCH * plain.size() + 5;
    std::string comment = plain;
    comment.insert(comment.size() - 1, " " + std::string(longer, '#'));
    for (std::size_t after = 0; after <= 2 * SCAN_SLACK / plain.size() + 1; ++after) {
        std::string table;
        for (std::size_t line = 0; line < STRETCH - 1; ++line) {
            table += plain;
        }
        table.append(comment).append(plain).append(name_of_length(longer)).append(" 1 2\n").append(plain);
        table.append("Axe").append(longer, ' ').append("5\n");
        for (std::size_t line = 0; line < after; ++line) {
            table += plain;
        }
        expect_blocks_like_reference(table, GetParam().path, {4096},
                                     "lines longer than a stretch, then " + std::to_string(after) + " short ones");
        for (std::size_t line = 0; line < STRETCH + 1; ++line) {
            table += line_of_length(40 + line % 30, 1 + line % 20);
        }
        expect_blocks_like_reference(table, GetParam().path, ROOMS, "lines longer than a stretch, then of all lengths");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, LineScanSweep, testing::ValuesIn(PATHS),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             if (info.param.path == SCAN_PATH_SSE41) {
                                 return std::string("SSE41");
                             }
                             return std::string(info.param.path == SCAN_PATH_AVX512 ? "AVX512" : info.param.name);
                         });

} // namespace
