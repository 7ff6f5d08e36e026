#include "line_scan.h"

#include "long_runs.h"
#include "scan_bytes.h"
#include "whole_line_scan.h"

#include <cstring>

using namespace scan_bytes;

namespace {

constexpr int END_OF_INPUT = -1;

// The largest magnitudes that fit a signed 16-bit value.
constexpr std::uint32_t LARGEST_POSITIVE = 32767;
constexpr std::uint32_t LARGEST_NEGATIVE = 32768;
// Past this, a magnitude is out of range whatever digits follow.
constexpr std::uint32_t MAGNITUDE_CAP = 100000;

// The end of the line's text: its line feed, a zero byte or the input's end.
bool ends_text(int byte)
{
    return byte == '\n' || byte == 0 || byte == END_OF_INPUT;
}

// The scan keeps its place in locals, so that writes into the record never
// force it to reload the source, and hands it back to the source to refill.
struct Cursor {
    ByteSource& source;
    const unsigned char* next;
    const unsigned char* end;

    int peek()
    {
        if (next == end) {
            source.next = next;
            if (!refill_byte_source(source)) {
                source.next = source.end;
                next = end = source.end;
                return END_OF_INPUT;
            }
            next = source.next;
            end = source.end;
        }
        return *next;
    }

    // Moves past the whole words ahead in this block all of whose bytes
    // are white space (a vector stride at a time while they repeat the
    // first), showing each byte to `observer`. The rest of the run is the
    // caller's to read byte by byte, as it may end in the next block.
    template <typename Observer> void skip_blank_words(Observer& observer)
    {
        const unsigned char* start = next;
        next = skip_repeated_byte(next, end, *next);
        for (const unsigned char* blank = start; blank != next; ++blank) {
            observer.white_space(*blank);
        }
        while (static_cast<std::size_t>(end - next) >= WORD_BYTES && blank_bytes(load_word(next)) == TOP_BITS) {
            for (std::size_t i = 0; i < WORD_BYTES; ++i) {
                observer.white_space(next[i]);
            }
            next += WORD_BYTES;
        }
    }

    // Moves past the whole words ahead in this block that hold no byte
    // that ends a word: a vector stride at a time while its bytes are
    // plainly text, then four words, then one; returns how many bytes it
    // passed.
    std::size_t skip_text_words()
    {
        constexpr std::size_t STRIDE = 4 * WORD_BYTES;
        const unsigned char* start = next;
        next = skip_plain_text(next, end);
        while (static_cast<std::size_t>(end - next) >= STRIDE &&
               (word_end_bytes(load_word(next)) | word_end_bytes(load_word(next + WORD_BYTES)) |
                word_end_bytes(load_word(next + 2 * WORD_BYTES)) | word_end_bytes(load_word(next + 3 * WORD_BYTES))) ==
                   0) {
            next += STRIDE;
        }
        while (static_cast<std::size_t>(end - next) >= WORD_BYTES && word_end_bytes(load_word(next)) == 0) {
            next += WORD_BYTES;
        }
        return static_cast<std::size_t>(next - start);
    }

    // Moves past the line feed that ends this line, or to the input's end.
    void finish_line()
    {
        while (peek() != END_OF_INPUT) {
            const void* line_feed = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
            if (line_feed != nullptr) {
                next = static_cast<const unsigned char*>(line_feed) + 1;
                break;
            }
            next = end;
        }
        source.next = next;
        source.end = end;
    }
};

// What the exact scan sees, told to an observer as it goes, so that one
// algorithm both stores a line and explains it. The converter's observer
// is QuietScan, whose hooks are empty: they compile to nothing, and its
// scan stops reading at its last field. An observer with SEES_THE_REST
// is also shown what follows the fields, to the line feed.
//
// The hooks, in the order in which the scan calls them:
//   white_space(byte)          each byte of a run of white space, wherever
//                              it lies: before the name, in a gap between
//                              fields, after the eleventh value
//   blank_line(why)            the text ended before a name: the scan stops
//   name_end(length, cut_off)  the name's length in the line, before any
//                              cut, and the first byte that the cut dropped
//   value_start(index, byte)   the gap before value index + 1 has ended at
//                              `byte`, which is where that value should be
//   value_digit(byte)          each digit of the value, in order
//   value_end(index, byte)     value index + 1 is stored; `byte` follows
//                              its last digit
//   stopped(why, index, sign)  value index + 1 is not there (its sign, if
//                              any, has been read): the scan stops
// With SEES_THE_REST, once the fields are read:
//   word_byte(byte)            each byte of the word at the cursor: the
//                              rest of a glued value's word, or the word
//                              where a value should have been
//   twelfth_field(number)      after eleven values and white space: whether
//                              a number follows
//   rest_byte(byte)            each byte after that, to the line feed
struct QuietScan {
    static constexpr bool SEES_THE_REST = false;
    void white_space(int /*byte*/) {}
    void blank_line(ScanStop /*why*/) {}
    void name_end(std::size_t /*length*/, unsigned char /*cut_off*/) {}
    void value_start(std::size_t /*index*/, int /*byte*/) {}
    void value_digit(int /*byte*/) {}
    void value_end(std::size_t /*index*/, int /*byte*/) {}
    void stopped(ScanStop /*why*/, std::size_t /*index*/, int /*sign*/) {}
    void word_byte(int /*byte*/) {}
    void twelfth_field(bool /*number*/) {}
    void rest_byte(int /*byte*/) {}
};

template <typename Observer> int skip_white_space(Cursor& cursor, Observer& observer)
{
    int byte = cursor.peek();
    while (is_blank(byte)) {
        observer.white_space(byte);
        ++cursor.next;
        byte = cursor.peek();
        // Two blanks may begin a long run: what of it lies in this block
        // goes a word at a time.
        if (is_blank(byte)) {
            cursor.skip_blank_words(observer);
            byte = cursor.peek();
        }
    }
    return byte;
}

// Reads the name at the cursor, which stands on a text byte, and returns
// its length in the line. `cut_off` gets the first byte past the kept ones.
std::size_t scan_name(Cursor& cursor, WeaponRecord& record, unsigned char& cut_off)
{
    std::size_t length = 0;
    int byte = cursor.peek();
    do {
        if (length < NAME_MAX_LENGTH) {
            record.name[length] = static_cast<unsigned char>(byte);
        } else if (length == NAME_MAX_LENGTH) {
            cut_off = static_cast<unsigned char>(byte);
        }
        ++length;
        ++cursor.next;
        if (length > NAME_MAX_LENGTH) {
            // Nothing more is kept: the rest in this block goes a word at a time.
            length += cursor.skip_text_words();
        }
        byte = cursor.peek();
    } while (!ends_text(byte) && !is_blank(byte));
    record.name[length < NAME_MAX_LENGTH ? length : NAME_MAX_LENGTH] = 0;
    return length;
}

ScanStop stop_at(int byte)
{
    if (byte == 0) {
        return SCAN_STOP_ZERO_BYTE;
    }
    return byte == '\n' || byte == END_OF_INPUT ? SCAN_STOP_END_OF_LINE : SCAN_STOP_NOT_A_NUMBER;
}

// Shows an observer that asks for it what follows the fields: the word at
// the cursor, after eleven values whether a twelfth number follows, then
// every byte up to the line feed.
template <typename Observer> void read_the_rest(Cursor& cursor, Observer& observer, int fields)
{
    int byte = cursor.peek();
    while (!ends_text(byte) && !is_blank(byte)) {
        observer.word_byte(byte);
        ++cursor.next;
        byte = cursor.peek();
    }
    if (fields == 1 + static_cast<int>(VALUE_COUNT)) {
        byte = skip_white_space(cursor, observer);
        if (byte == '-' || byte == '+') {
            ++cursor.next;
            byte = cursor.peek();
        }
        observer.twelfth_field(is_digit(byte));
    }
    for (byte = cursor.peek(); byte != '\n' && byte != END_OF_INPUT; byte = cursor.peek()) {
        observer.rest_byte(byte);
        ++cursor.next;
    }
}

template <typename Observer> int scan_line(ByteSource& source, WeaponRecord& record, Observer& observer)
{
    Cursor cursor{source, source.next, source.end};
    int byte = skip_white_space(cursor, observer);
    if (ends_text(byte)) {
        observer.blank_line(stop_at(byte));
        cursor.finish_line();
        return SCAN_BLANK_LINE;
    }
    unsigned char cut_off = 0;
    std::size_t name_length = scan_name(cursor, record, cut_off);
    observer.name_end(name_length, cut_off);
    int fields = 1;
    for (std::size_t index = 0; index < VALUE_COUNT; ++index) {
        byte = skip_white_space(cursor, observer);
        observer.value_start(index, byte);
        int sign = 0;
        if (byte == '-' || byte == '+') {
            sign = byte;
            ++cursor.next;
            byte = cursor.peek();
        }
        if (!is_digit(byte)) {
            observer.stopped(sign != 0 ? SCAN_STOP_NOT_A_NUMBER : stop_at(byte), index, sign);
            break;
        }
        // Unsigned arithmetic wraps, which keeps exactly the low 16 bits.
        std::uint32_t value = 0;
        do {
            observer.value_digit(byte);
            value = value * 10U + static_cast<std::uint32_t>(byte - '0');
            ++cursor.next;
            byte = cursor.peek();
        } while (is_digit(byte));
        if (sign == '-') {
            value = 0U - value;
        }
        record.values[index] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        ++fields;
        observer.value_end(index, byte);
    }
    if constexpr (Observer::SEES_THE_REST) {
        read_the_rest(cursor, observer, fields);
    }
    cursor.finish_line();
    return fields;
}

void add_to_excerpt(ScanExcerpt& excerpt, int byte)
{
    if (excerpt.length == SCAN_EXCERPT_SIZE) {
        excerpt.cut = true;
    } else {
        excerpt.bytes[excerpt.length++] = static_cast<unsigned char>(byte);
    }
}

// The explaining scan's observer: fills a LineScanReport.
struct ExplainingScan {
    static constexpr bool SEES_THE_REST = true;
    LineScanReport& report;
    // The sign and digits of the value being read, and its magnitude, which
    // stops growing once it has reached MAGNITUDE_CAP.
    ScanExcerpt value_text{};
    std::uint32_t magnitude = 0;
    bool negative = false;
    // The word of a glued value, glued_value, goes on through this place.
    bool in_glued_word = false;
    std::size_t glued_value = 0;
    // A carriage return in the gap being skipped, and two tabs in a row.
    bool return_in_gap = false;
    bool tab_before = false;
    bool two_tabs_in_gap = false;
    // Once the fields are read: a carriage return right after the eleventh
    // value, or among the rest.
    bool return_after_eleventh = false;
    bool return_in_rest = false;

    void add_to_glued_word(int byte)
    {
        add_to_excerpt(report.glued_words[glued_value - 1], byte);
        if (glued_value == report.glued_value) {
            add_to_excerpt(report.glued_word, byte);
        }
    }

    void end_gap()
    {
        return_in_gap = false;
        tab_before = false;
        two_tabs_in_gap = false;
    }

    void note_carriage_return_after(int fields)
    {
        if (report.carriage_return_after == 0) {
            report.carriage_return_after = fields;
        }
    }

    void white_space(int byte)
    {
        in_glued_word = false;
        return_in_gap = return_in_gap || byte == '\r';
        two_tabs_in_gap = two_tabs_in_gap || (tab_before && byte == '\t');
        tab_before = byte == '\t';
    }

    void blank_line(ScanStop why)
    {
        report.stop = why;
    }

    void name_end(std::size_t length, unsigned char cut_off)
    {
        report.name_length = length;
        report.byte_cut_off = cut_off;
        end_gap();
    }

    void value_start(std::size_t index, int byte)
    {
        if (return_in_gap && !ends_text(byte)) {
            note_carriage_return_after(static_cast<int>(index) + 1);
        }
        if (two_tabs_in_gap && !ends_text(byte) && report.empty_cell_value == 0) {
            report.empty_cell_value = index + 1;
        }
        value_text = ScanExcerpt{};
        magnitude = 0;
        negative = byte == '-';
        if (byte == '-' || byte == '+') {
            add_to_excerpt(value_text, byte);
        }
    }

    void value_digit(int byte)
    {
        if (magnitude < MAGNITUDE_CAP) {
            magnitude = magnitude * 10U + static_cast<std::uint32_t>(byte - '0');
        }
        add_to_excerpt(value_text, byte);
    }

    void value_end(std::size_t index, int byte)
    {
        if (magnitude > (negative ? LARGEST_NEGATIVE : LARGEST_POSITIVE)) {
            report.out_of_range = static_cast<std::uint16_t>(report.out_of_range | (1U << index));
        }
        if (in_glued_word) {
            for (std::size_t i = 0; i < value_text.length; ++i) {
                add_to_glued_word(value_text.bytes[i]);
            }
            report.glued_words[glued_value - 1].cut = report.glued_words[glued_value - 1].cut || value_text.cut;
            if (glued_value == report.glued_value) {
                report.glued_word.cut = report.glued_word.cut || value_text.cut;
            }
        } else if (!ends_text(byte) && !is_blank(byte)) {
            glued_value = index + 1;
            report.glued_values = static_cast<std::uint16_t>(report.glued_values | (1U << index));
            report.glued_words[index] = value_text;
            if (report.glued_value == 0) {
                report.glued_value = glued_value;
                report.glued_word = value_text;
            }
            in_glued_word = true;
        }
        end_gap();
    }

    void stopped(ScanStop why, std::size_t index, int sign)
    {
        report.stop = why;
        report.stop_value = index + 1;
        // The word at the stop belongs to the glued word only right after it.
        in_glued_word = in_glued_word && report.stop_value == glued_value + 1;
        if (sign != 0) {
            word_byte(sign);
        }
    }

    void word_byte(int byte)
    {
        if (report.stop == SCAN_STOP_NOT_A_NUMBER) {
            add_to_excerpt(report.excerpt, byte);
        }
        if (in_glued_word) {
            add_to_glued_word(byte);
        }
    }

    // A number after a carriage return starts what a person takes for the
    // next line, which the converter does not read.
    void twelfth_field(bool number)
    {
        return_after_eleventh = return_in_gap;
        report.twelfth_number = number && !return_in_gap;
    }

    void rest_byte(int byte)
    {
        if (byte == '\r') {
            return_in_rest = true;
        } else if ((return_in_rest || return_after_eleventh) && !is_blank(byte)) {
            note_carriage_return_after(SCAN_PAST_THE_FIELDS);
        }
    }
};

// Decided once, before main: what the CPU offers does not change while
// the program runs, and asking is cheap.
const ScanPath FASTEST_PATH = [] {
    if (whole_line_scan_avx512_available()) {
        return SCAN_PATH_AVX512;
    }
    if (whole_line_scan_avx2_available()) {
        return SCAN_PATH_AVX2;
    }
    return whole_line_scan_sse41_available() ? SCAN_PATH_SSE41 : SCAN_PATH_SCALAR;
}();

int scan_line_with(ByteSource& line, WeaponRecord& record, ScanPath path, bool spaced)
{
    if (line.next >= line.whole_lines_end || path == SCAN_PATH_EXACT) {
        QuietScan quiet;
        int fields = scan_line(line, record, quiet);
        if (spaced && fields != SCAN_BLANK_LINE) {
            replace_underscores(record);
        }
        return fields;
    }
    if (path == SCAN_PATH_BEST) {
        path = FASTEST_PATH;
    }
    const unsigned char* stop = nullptr;
    int fields = SCAN_NOT_ON_THIS_PATH;
    if (path == SCAN_PATH_AVX512) {
        fields = whole_line_scan_avx512(line.next, record, stop, spaced);
    } else if (path == SCAN_PATH_AVX2) {
        fields = whole_line_scan_avx2(line.next, record, stop, spaced);
    } else if (path == SCAN_PATH_SSE41) {
        fields = whole_line_scan_sse41(line.next, record, stop, spaced);
    }
    if (fields == SCAN_NOT_ON_THIS_PATH) {
        fields = whole_line_scan_scalar(line.next, record, stop, spaced);
    }
    if (*stop != '\n') {
        stop = static_cast<const unsigned char*>(
            std::memchr(stop, '\n', static_cast<std::size_t>(line.whole_lines_end - stop)));
    }
    line.next = stop + 1;
    return fields;
}

} // namespace

ScanPath fastest_scan_path()
{
    return FASTEST_PATH;
}

bool scan_path_available(ScanPath path)
{
    switch (path) {
    case SCAN_PATH_AVX512:
        return whole_line_scan_avx512_available();
    case SCAN_PATH_AVX2:
        return whole_line_scan_avx2_available();
    case SCAN_PATH_SSE41:
        return whole_line_scan_sse41_available();
    default:
        return true;
    }
}

int parse_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path)
{
    return scan_line_with(line, record, path, false);
}

int convert_weapon_line(ByteSource& line, WeaponRecord& record, ScanPath path)
{
    return scan_line_with(line, record, path, true);
}

std::size_t convert_whole_lines(ByteSource& source, WeaponRecord& record, unsigned char* out, std::size_t room,
                                ScanPath path)
{
    if (path == SCAN_PATH_BEST) {
        path = FASTEST_PATH;
    }
    if (path == SCAN_PATH_AVX512) {
        return whole_lines_avx512(source.next, source.whole_lines_end, record, out, room);
    }
    if (path == SCAN_PATH_AVX2) {
        return whole_lines_avx2(source.next, source.whole_lines_end, record, out, room);
    }
    std::size_t written = 0;
    while (written < room && source.next < source.whole_lines_end) {
        scan_line_with(source, record, path, true);
        encode_weapon_record(record, out + written * RECORD_SIZE);
        ++written;
    }
    return written;
}

int explain_weapon_line(ByteSource& line, WeaponRecord& record, LineScanReport& report)
{
    report = LineScanReport{};
    ExplainingScan explaining{report};
    report.fields_stored = scan_line(line, record, explaining);
    return report.fields_stored;
}
