// check_weapons: reads a weapon table exactly as convert_weapons does and
// reports every line whose record will not be what its text says.
#include "companion.h"
#include "console_text.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "line_scan.h"
#include "line_text.h"
#include "output_block.h"
#include "plain_line.h"
#include "problem_kinds.h"
#include "table_encoding.h"
#include "weapon_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "check_weapons";
constexpr const char* USAGE = "usage: check_weapons [-h | --help | --version] [--all] [--] [FILE]\n"
                              "Reports each line of FILE (default w.txt) whose record in weapon.dat\n"
                              "will not be what its text says. A problem found on more than three\n"
                              "lines is told in full on the first three and then counted on one\n"
                              "line; --all tells every one. Exit status: 0 when nothing is\n"
                              "reported, 1 when something is, 2 when FILE cannot be read or the\n"
                              "report cannot be written or the command line is wrong.\n";

// What earlier lines have left in the record.
struct CarriedRecord {
    bool name_stored;
    std::size_t values_stored; // values 1 to this have been stored by some line
};

// The report on the whole table, as far as it has got.
struct TableReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long line;
    unsigned long problems;
    bool not_utf8; // a name has shown that the table is not UTF-8
    // Most rows have a twelfth number after a one-word name: a column
    // that convert_weapons ignores; the header's name for it, quoted, or "".
    bool twelve_columns;
    std::string twelfth_column;
    bool double_byte;      // the names read as Shift-JIS or Big5 (see reads_as_double_byte)
    bool double_byte_told; // its underscore has been told, once for the table
    ProblemKinds kinds;    // --all: every problem told in full
    OutputBlock* output;
};

// A message formatted as printf does, of any length.
#if defined(__MINGW_PRINTF_FORMAT)
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
text_of(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

// Counts one problem of the line and tells it, or only counts it once its
// kind has been told on LINES_TOLD_IN_FULL lines.
void tell(TableReport& report, const std::string& message)
{
    ++report.problems;
    if (count_problem(report.kinds, report.line, message)) {
        OutputBlock& output = *report.output;
        append_output(output, report.shown_path);
        append_output(output, ":", 1);
        append_decimal(output, report.line);
        append_output(output, ": ", 2);
        append_output(output, message);
        end_output_line(output);
    }
}

// One line for each kind of problem that was only counted, before the totals.
void tell_counted(const TableReport& report)
{
    OutputBlock& output = *report.output;
    for (const ProblemKind& kind : report.kinds.kinds) {
        for (const CountedRange& range : kind.counted) {
            append_output(output, report.shown_path);
            append_output(output, ":", 1);
            append_decimal(output, range.first_line);
            if (range.last_line != range.first_line) {
                append_output(output, "-", 1);
                append_decimal(output, range.last_line);
            }
            append_output(output, ": the same on ");
            append_decimal(output, range.lines);
            append_output(output, range.lines == 1 ? " more line: " : " more lines: ");
            append_output(output, range.first_message);
            end_output_line(output);
        }
    }
}

// "values 4 to 11", "values 10 and 11", "value 11": from `first` to the last.
std::string values_from(std::size_t first)
{
    if (first == VALUE_COUNT) {
        return "value " + std::to_string(first);
    }
    const char* joint = first + 1 == VALUE_COUNT ? " and " : " to ";
    return "values " + std::to_string(first) + joint + std::to_string(VALUE_COUNT);
}

std::string carried_values(std::size_t first, const CarriedRecord& carried)
{
    const char* fate = first > carried.values_stored ? "zero" : "carried over from the line before";
    return values_from(first) + (first == VALUE_COUNT ? " is " : " are ") + fate;
}

// Where in a name a look-alike is told: there it makes the name look like
// another, or stands where a separator belongs.
enum WhereInAName {
    IN_A_NAME_NEVER = 0,    // but before a number, as every space
    IN_A_NAME_ANYWHERE = 1, // it cannot be seen, or it looks like a space
    IN_A_NAME_JOINING = 2,  // a space between two words of the name
    IN_A_NAME_AT_EDGE = 3,  // a direction mark: at the name's start or end, or between Latin letters;
                            // inside a name of a right-to-left script it is ordinary
};

// A character that looks like a space, a sign or a digit, or like nothing,
// but is none of what the line's format reads.
struct LookAlike {
    std::uint32_t code_point;
    WhereInAName where_in_a_name;
    const char* name;
    const char* what_to_do;
    const char* what_to_do_in_a_name;
};

constexpr const char* NOT_WHITE_SPACE = "which is not white space: type a plain space";
constexpr const char* UNSEEN = "which cannot be seen: delete it";
constexpr const char* REORDERS = "which reorders the text around it: delete it";
constexpr const char* SPACE_IN_A_NAME = "type an underscore within the name, a plain space after it";
constexpr const char* UNSEEN_IN_A_NAME = "delete it";

constexpr LookAlike LOOK_ALIKES[] = {
    {0x00A0, IN_A_NAME_ANYWHERE, "NO-BREAK SPACE", NOT_WHITE_SPACE, SPACE_IN_A_NAME},
    {0x2007, IN_A_NAME_JOINING, "FIGURE SPACE", NOT_WHITE_SPACE, SPACE_IN_A_NAME},
    {0x202F, IN_A_NAME_JOINING, "NARROW NO-BREAK SPACE", NOT_WHITE_SPACE, SPACE_IN_A_NAME},
    {0x3000, IN_A_NAME_NEVER, "IDEOGRAPHIC SPACE", NOT_WHITE_SPACE, nullptr},
    {0x200B, IN_A_NAME_ANYWHERE, "ZERO WIDTH SPACE", UNSEEN, UNSEEN_IN_A_NAME},
    {0x2060, IN_A_NAME_ANYWHERE, "WORD JOINER", UNSEEN, UNSEEN_IN_A_NAME},
    {0xFEFF, IN_A_NAME_ANYWHERE, "ZERO WIDTH NO-BREAK SPACE", UNSEEN, UNSEEN_IN_A_NAME},
    {0x00AD, IN_A_NAME_ANYWHERE, "SOFT HYPHEN", UNSEEN, UNSEEN_IN_A_NAME},
    {0x200E, IN_A_NAME_AT_EDGE, "LEFT-TO-RIGHT MARK", UNSEEN, UNSEEN_IN_A_NAME},
    {0x200F, IN_A_NAME_AT_EDGE, "RIGHT-TO-LEFT MARK", UNSEEN, UNSEEN_IN_A_NAME},
    {0x061C, IN_A_NAME_AT_EDGE, "ARABIC LETTER MARK", UNSEEN, UNSEEN_IN_A_NAME},
    {0x202A, IN_A_NAME_ANYWHERE, "LEFT-TO-RIGHT EMBEDDING", REORDERS, UNSEEN_IN_A_NAME},
    {0x202B, IN_A_NAME_ANYWHERE, "RIGHT-TO-LEFT EMBEDDING", REORDERS, UNSEEN_IN_A_NAME},
    {0x202C, IN_A_NAME_ANYWHERE, "POP DIRECTIONAL FORMATTING", REORDERS, UNSEEN_IN_A_NAME},
    {0x202D, IN_A_NAME_ANYWHERE, "LEFT-TO-RIGHT OVERRIDE", REORDERS, UNSEEN_IN_A_NAME},
    {0x202E, IN_A_NAME_ANYWHERE, "RIGHT-TO-LEFT OVERRIDE", REORDERS, UNSEEN_IN_A_NAME},
    {0x2066, IN_A_NAME_ANYWHERE, "LEFT-TO-RIGHT ISOLATE", REORDERS, UNSEEN_IN_A_NAME},
    {0x2067, IN_A_NAME_ANYWHERE, "RIGHT-TO-LEFT ISOLATE", REORDERS, UNSEEN_IN_A_NAME},
    {0x2068, IN_A_NAME_ANYWHERE, "FIRST STRONG ISOLATE", REORDERS, UNSEEN_IN_A_NAME},
    {0x2069, IN_A_NAME_ANYWHERE, "POP DIRECTIONAL ISOLATE", REORDERS, UNSEEN_IN_A_NAME},
    {0x2212, IN_A_NAME_NEVER, "MINUS SIGN", R"(which is not "-": type "-")", nullptr},
    {0xFF0D, IN_A_NAME_NEVER, "FULLWIDTH HYPHEN-MINUS", R"(which is not "-": type "-")", nullptr},
    {0xFF0B, IN_A_NAME_NEVER, "FULLWIDTH PLUS SIGN", R"(which is not "+": type "+")", nullptr},
};

constexpr std::uint32_t FULLWIDTH_DIGIT_ZERO = 0xFF10;
constexpr const char* DIGIT_NAMES[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};

bool is_fullwidth_digit(std::uint32_t code_point)
{
    return code_point >= FULLWIDTH_DIGIT_ZERO && code_point < FULLWIDTH_DIGIT_ZERO + 10;
}

bool is_ascii_letter(std::uint32_t code_point)
{
    return (code_point >= 'A' && code_point <= 'Z') || (code_point >= 'a' && code_point <= 'z');
}

// A letter of the Latin script: ASCII, Latin-1, Latin Extended-A and -B
// and Latin Extended Additional.
bool is_latin_letter(std::uint32_t code_point)
{
    return is_ascii_letter(code_point) ||
           (code_point >= 0x00C0 && code_point <= 0x024F && code_point != 0x00D7 && code_point != 0x00F7) ||
           (code_point >= 0x1E00 && code_point <= 0x1EFF);
}

// Where a character stands in the text it was found in.
struct Surroundings {
    bool in_name;
    bool before_number; // an ASCII digit or sign, or a full-width digit, follows it
    bool at_edge;       // it starts or ends the text
    bool among_latin;   // a Latin letter stands on each side of it
    bool after_space;   // a character that looks like a space stands before it
};

bool is_space_look_alike(std::uint32_t code_point)
{
    for (const LookAlike& look_alike : LOOK_ALIKES) {
        if (look_alike.code_point == code_point) {
            return look_alike.what_to_do == NOT_WHITE_SPACE;
        }
    }
    return false;
}

// How the look-alike is told in a name where it stands, or null where it
// is not told.
const char* what_to_do_in_a_name(const LookAlike& look_alike, const Surroundings& around)
{
    bool told = false;
    switch (look_alike.where_in_a_name) {
    case IN_A_NAME_ANYWHERE:
        told = true;
        break;
    case IN_A_NAME_JOINING:
        told = !around.at_edge && !around.before_number;
        break;
    case IN_A_NAME_AT_EDGE:
        told = around.at_edge || around.among_latin;
        break;
    case IN_A_NAME_NEVER:
        break;
    }
    if (told) {
        return look_alike.what_to_do_in_a_name;
    }
    if (around.before_number && look_alike.what_to_do == NOT_WHITE_SPACE) {
        return "type a plain space before the number";
    }
    return nullptr;
}

// "U+2212 MINUS SIGN, which is not "-": type "-"", or "" for any other
// character. In a name, only those that make it look like another, and a
// space before a number, or a full-width digit after one, where a
// separator and a number belong.
std::string look_alike_named(std::uint32_t code_point, const Surroundings& around)
{
    for (const LookAlike& look_alike : LOOK_ALIKES) {
        if (look_alike.code_point != code_point) {
            continue;
        }
        if (!around.in_name) {
            return text_of("U+%04X %s, %s", static_cast<unsigned>(code_point), look_alike.name, look_alike.what_to_do);
        }
        if (const char* what_to_do = what_to_do_in_a_name(look_alike, around)) {
            return text_of("U+%04X %s (%s)", static_cast<unsigned>(code_point), look_alike.name, what_to_do);
        }
    }
    if (is_fullwidth_digit(code_point)) {
        const char* digit = DIGIT_NAMES[code_point - FULLWIDTH_DIGIT_ZERO];
        if (!around.in_name) {
            return text_of("U+%04X FULLWIDTH DIGIT %s, a full-width digit: type the digits 0 to 9",
                           static_cast<unsigned>(code_point), digit);
        }
        if (around.after_space) {
            return text_of("U+%04X FULLWIDTH DIGIT %s (type the digits 0 to 9)", static_cast<unsigned>(code_point),
                           digit);
        }
    }
    return {};
}

// The look-alikes found in a text, and whether one of them is a space
// where a separator belongs.
struct LookAlikes {
    std::string named; // each once, joined by "; ", in their order; the full-width digits as one
    bool separator_before_number;
};

LookAlikes look_alikes_in(const unsigned char* bytes, std::size_t length, bool in_name)
{
    LookAlikes found{{}, false};
    std::vector<std::uint32_t> seen;
    std::uint32_t before = 0; // the character before, or 0 at the start
    for (std::size_t at = 0; at < length;) {
        std::size_t start = at;
        ShownCharacter character = shown_character(bytes + at, length - at);
        at += character.length;
        std::uint32_t previous = before;
        before = character.code_point;
        if (character.length == 1) {
            continue;
        }
        bool again = false;
        for (std::uint32_t code_point : seen) {
            again = again || code_point == character.code_point ||
                    (is_fullwidth_digit(code_point) && is_fullwidth_digit(character.code_point));
        }
        if (again) {
            continue;
        }
        std::uint32_t next = at < length ? shown_character(bytes + at, length - at).code_point : 0;
        Surroundings around{};
        around.in_name = in_name;
        around.before_number = (next >= '0' && next <= '9') || next == '-' || next == '+' || is_fullwidth_digit(next);
        around.at_edge = start == 0 || at == length;
        around.among_latin = is_latin_letter(previous) && is_latin_letter(next);
        around.after_space = is_space_look_alike(previous);
        std::string look_alike = look_alike_named(character.code_point, around);
        if (!look_alike.empty()) {
            seen.push_back(character.code_point);
            found.named += (found.named.empty() ? "" : "; ") + look_alike;
            found.separator_before_number =
                found.separator_before_number || (around.before_number && is_space_look_alike(character.code_point));
        }
    }
    return found;
}

// A word quoted, with what looks like something it is not named behind it.
std::string quoted_word(const ScanExcerpt& word)
{
    std::string quoted = quoted_text(word.bytes, word.length, word.cut);
    std::string look_alikes = look_alikes_in(word.bytes, word.length, false).named;
    return look_alikes.empty() ? quoted : quoted + " (" + look_alikes + ")";
}

bool is_glued(const LineScanReport& scan, std::size_t value)
{
    return (scan.glued_values & (1U << (value - 1))) != 0;
}

// A value with text glued to it: the number ended at its first non-digit.
// Before the eleventh, the rest of the word was read as the next value,
// or stopped the scan there.
void report_glued_value(TableReport& report, const WeaponRecord& record, const LineScanReport& scan, std::size_t value,
                        const CarriedRecord& carried)
{
    std::string message = text_of("value %zu is %s; only %d is stored", value,
                                  quoted_word(scan.glued_words[value - 1]).c_str(), record.values[value - 1]);
    if (value == VALUE_COUNT) {
    } else if (scan.stop != SCAN_STOP_NONE && scan.stop_value == value + 1) {
        message += ", and the scan stops there: " + carried_values(value + 1, carried);
    } else {
        message += text_of(", and the rest is read as value %zu", value + 1);
    }
    tell(report, message);
}

bool is_number_text(const unsigned char* text, std::size_t length)
{
    std::size_t first = length > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    for (std::size_t i = first; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return length > first;
}

// A word that could be a weapon's name: it starts with a letter, an
// underscore or a character outside ASCII.
bool is_name_like(const ScanExcerpt& word)
{
    if (word.length == 0) {
        return false;
    }
    unsigned char first = word.bytes[0];
    return first >= 0x80 || first == '_' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

// The field separator a spreadsheet's export puts into the name, or 0.
char separator_in(const unsigned char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == ',' || text[i] == ';') {
            return static_cast<char>(text[i]);
        }
    }
    return 0;
}

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

bool starts_with(const unsigned char* text, std::size_t length, const char* start)
{
    std::size_t start_length = std::strlen(start);
    return length >= start_length && std::memcmp(text, start, start_length) == 0;
}

constexpr const char* UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::size_t UTF8_MARK_SIZE = 3;

// What a person writes to comment a line out; the converter has no comments.
constexpr const char* COMMENT_STARTS[] = {"#", "//", ";", "--"};

bool is_comment(const unsigned char* name, std::size_t length)
{
    return std::any_of(std::begin(COMMENT_STARTS), std::end(COMMENT_STARTS),
                       [&](const char* start) { return starts_with(name, length, start); });
}

// The bytes of a two-byte character in Shift-JIS and in Big5, and the
// bytes of 0x80 or above that stand alone (Shift-JIS's half-width kana).
struct DoubleByteCode {
    bool (*is_lead)(unsigned char byte);
    bool (*is_trail)(unsigned char byte);
    bool (*is_single)(unsigned char byte);
};

constexpr DoubleByteCode DOUBLE_BYTE_CODES[] = {
    {[](unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); },
     [](unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; },
     [](unsigned char byte) { return byte >= 0xA1 && byte <= 0xDF; }},
    {[](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; },
     [](unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); },
     [](unsigned char) { return false; }},
};

// True when `name` reads whole in `code`, every byte of 0x80 or above
// part of a character of it, and holds a two-byte character whose second
// byte is an ASCII letter or sign other than the underscore (0x40 to
// 0x7E), with no ASCII letter right before or after the character. A
// single-byte code page writes that only inside a word of ASCII letters
// (Straße, Œuvre, Rock's): its letters of 0x80 and above pair with each
// other (Меч, Δόρυ) or with an underscore (Æ_Ø), or do not pair at all.
bool reads_as(const DoubleByteCode& code, const unsigned char* name, std::size_t length)
{
    bool shown = false;
    bool after_letter = false; // an ASCII letter is the character before
    for (std::size_t at = 0; at < length;) {
        unsigned char byte = name[at];
        if (byte < 0x80 || code.is_single(byte)) {
            after_letter = is_ascii_letter(byte);
            ++at;
            continue;
        }
        if (at + 1 >= length || !code.is_lead(byte) || !code.is_trail(name[at + 1])) {
            return false;
        }
        unsigned char trail = name[at + 1];
        bool before_letter = at + 2 < length && is_ascii_letter(name[at + 2]);
        shown = shown || (trail < 0x80 && trail != '_' && !after_letter && !before_letter);
        after_letter = false;
        at += 2;
    }
    return shown;
}

// A table is taken for Shift-JIS or Big5 when one of its names reads so.
bool reads_as_double_byte(const unsigned char* name, std::size_t length)
{
    return std::any_of(std::begin(DOUBLE_BYTE_CODES), std::end(DOUBLE_BYTE_CODES),
                       [&](const DoubleByteCode& code) { return reads_as(code, name, length); });
}

// In Shift-JIS and Big5 the second byte of a character may be 0x5F (ダ is
// 83 5F, 神 90 5F, 寶 C4 5F), which the converter takes for an underscore
// and turns into a space: in a table of those codes, an underscore right
// after a byte of 0x80 or above may be one.
bool has_underscore_after_high_byte(const unsigned char* name, std::size_t length)
{
    for (std::size_t at = 1; at < length; ++at) {
        if (name[at] == '_' && name[at - 1] >= 0x80) {
            return true;
        }
    }
    return false;
}

// A control in the name: C0, DEL, or a C1 control written in UTF-8. A lone
// byte of 0x80 to 0x9F is a letter of a Windows code page (0x92 is an
// apostrophe), which the table that is not UTF-8 is told for.
bool has_control(const unsigned char* name, std::size_t length)
{
    for (std::size_t at = 0; at < length;) {
        ShownCharacter character = shown_character(name + at, length - at);
        if (character.shown == SHOWN_AS_BYTES && (character.length > 1 || name[at] < 0x80)) {
            return true;
        }
        at += character.length;
    }
    return false;
}

// The stored name is valid UTF-8, but for a character that the cut to
// NAME_MAX_LENGTH split, which is told on its own.
bool is_utf8_name(const unsigned char* name, std::size_t length, bool cut)
{
    std::size_t checked = length;
    if (cut) {
        std::size_t lead = length;
        while (lead > 0 && length - lead < 3 && is_utf8_continuation(name[lead - 1])) {
            --lead;
        }
        if (lead > 0 && name[lead - 1] >= 0xC2) {
            checked = lead - 1;
        }
    }
    return is_valid_utf8(name, checked);
}

// A word of the line: a run of bytes up to white space or a zero byte.
struct Word {
    const unsigned char* bytes;
    std::size_t length;
};

// A name of up to three words, eleven values, a twelfth and one more.
constexpr std::size_t WORDS_LOOKED_AT = 16;

// The words of a line as the scan would see them, up to its zero byte.
struct LineWords {
    Word words[WORDS_LOOKED_AT];
    std::size_t count; // at most WORDS_LOOKED_AT
};

bool is_scan_white_space(unsigned char byte)
{
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

LineWords words_of(const unsigned char* text, std::size_t length)
{
    LineWords line{};
    std::size_t at = 0;
    while (line.count < WORDS_LOOKED_AT) {
        while (at < length && is_scan_white_space(text[at])) {
            ++at;
        }
        if (at == length || text[at] == 0) {
            break;
        }
        std::size_t start = at;
        while (at < length && text[at] != 0 && !is_scan_white_space(text[at])) {
            ++at;
        }
        line.words[line.count++] = Word{text + start, at - start};
    }
    return line;
}

bool is_number_word(const Word& word)
{
    return is_number_text(word.bytes, word.length);
}

// A word with no digit before its first letter: not a number, nor glued to one.
bool is_plain_word(const Word& word)
{
    unsigned char first = word.bytes[0];
    bool signed_digit =
        (first == '-' || first == '+') && word.length > 1 && word.bytes[1] >= '0' && word.bytes[1] <= '9';
    return !(first >= '0' && first <= '9') && !signed_digit;
}

// The count of numbers that follow word `first`, up to eleven.
std::size_t numbers_from(const LineWords& line, std::size_t first)
{
    std::size_t count = 0;
    while (first + count < line.count && count < VALUE_COUNT && is_number_word(line.words[first + count])) {
        ++count;
    }
    return count;
}

// Line 1 holding only words, two or more: a header row.
bool is_header_row(const TableReport& report, const LineWords& line)
{
    return report.line == 1 && line.count >= 2 &&
           std::all_of(line.words, line.words + line.count, [](const Word& word) { return is_plain_word(word); });
}

// The words of a name typed with spaces, before the eleven numbers that
// follow them, or 0 when the line is not so.
std::size_t name_words(const LineWords& line)
{
    if (!is_plain_word(line.words[0]) || line.count < 2 || !is_plain_word(line.words[1])) {
        return 0;
    }
    for (std::size_t words = 2; words + VALUE_COUNT <= line.count; ++words) {
        if (numbers_from(line, words) == VALUE_COUNT) {
            return words;
        }
        if (!is_plain_word(line.words[words])) {
            return 0;
        }
    }
    return 0;
}

std::string joined_words(const LineWords& line, std::size_t count, char joint)
{
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            joined += joint;
        }
        joined.append(reinterpret_cast<const char*>(line.words[i].bytes), line.words[i].length);
    }
    return joined;
}

std::string quoted_string(const std::string& text)
{
    return quoted_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false);
}

void report_stop(TableReport& report, const LineScanReport& scan, const CarriedRecord& carried, const LineText& text)
{
    std::string why;
    switch (scan.stop) {
    case SCAN_STOP_END_OF_LINE:
        if (scan.stop_value == 1) {
            why = "the line ends after the name; ";
        } else {
            why = text_of("the line ends after %zu of %zu values; ", scan.stop_value - 1, VALUE_COUNT);
        }
        break;
    case SCAN_STOP_ZERO_BYTE:
        why = text_of("a zero byte ends the line where value %zu should be; ", scan.stop_value);
        break;
    case SCAN_STOP_NOT_A_NUMBER: {
        LineWords line = scan.stop_value == 1 ? words_of(text.bytes, text.length) : LineWords{};
        if (std::size_t words = line.count > 0 ? name_words(line) : 0) {
            tell(report, text_of("the name %s has %zu words: the second, %s, is read as value 1 and stops the "
                                 "scan, so %s; join the words with an underscore: %s",
                                 quoted_string(joined_words(line, words, ' ')).c_str(), words,
                                 quoted_word(scan.excerpt).c_str(), carried_values(1, carried).c_str(),
                                 quoted_string(joined_words(line, words, '_')).c_str()));
            return;
        }
        why = text_of("value %zu is %s, not a number; ", scan.stop_value, quoted_word(scan.excerpt).c_str());
        break;
    }
    case SCAN_STOP_NONE:
        break;
    }
    tell(report, why + carried_values(scan.stop_value, carried));
}

// Marks that quote a name, at its start or its end: a spreadsheet's, a
// program's list ('Bow'), and those of typeset text in any language.
constexpr const char* QUOTE_MARKS[] = {
    "\"",           "'",
    "\xE2\x80\x9C", // “
    "\xE2\x80\x9D", // ”
    "\xE2\x80\x98", // ‘
    "\xE2\x80\x99", // ’
    "\xE2\x80\x9E", // „
    "\xE2\x80\x9A", // ‚
    "\xC2\xAB",     // «
    "\xC2\xBB",     // »
    "\xE2\x80\xB9", // ‹
    "\xE2\x80\xBA", // ›
    "\xE3\x80\x8C", // 「
    "\xE3\x80\x8D", // 」
};

bool ends_with(const unsigned char* text, std::size_t length, const char* end)
{
    std::size_t end_length = std::strlen(end);
    return length >= end_length && std::memcmp(text + length - end_length, end, end_length) == 0;
}

// The quote mark that starts or ends the name, or null.
const char* quote_mark_of(const unsigned char* name, std::size_t length, bool cut)
{
    for (const char* mark : QUOTE_MARKS) {
        if (starts_with(name, length, mark) || (!cut && ends_with(name, length, mark))) {
            return mark;
        }
    }
    return nullptr;
}

// A name that a spreadsheet's cell gave on purpose: it starts with no
// quote mark, and the mark it ends with closes one that opens inside it
// (`The_"Axe"`).
bool is_quote_inside(const unsigned char* name, std::size_t length, const char* end_mark)
{
    for (const char* mark : QUOTE_MARKS) {
        if (starts_with(name, length, mark)) {
            return false;
        }
    }
    std::size_t inside = length - std::strlen(end_mark);
    for (std::size_t at = 1; at < inside; ++at) {
        for (const char* mark : QUOTE_MARKS) {
            if (starts_with(name + at, inside - at, mark)) {
                return true;
            }
        }
    }
    return false;
}

// Every comma and semicolon of the name follows a byte of it and is
// followed by a space (an underscore) or a letter (`Bow,_long`), as in a
// name, not in a line of cells (`Axe,1,2`).
bool are_separators_inside(const unsigned char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] != ',' && name[i] != ';') {
            continue;
        }
        unsigned char next = i + 1 < length ? name[i + 1] : 0;
        if (i == 0 || !(next == '_' || next >= 0x80 || is_ascii_letter(next))) {
            return false;
        }
    }
    return true;
}

// The line makes the record it reads as: a whole name and eleven values,
// each a number as typed, nothing run into them.
bool converts_as_written(const LineScanReport& scan)
{
    return scan.fields_stored == 1 + static_cast<int>(VALUE_COUNT) && scan.name_length <= NAME_MAX_LENGTH &&
           scan.out_of_range == 0 && scan.glued_values == 0 && scan.empty_cell_value == 0 &&
           scan.carriage_return_after == 0 && !scan.twelfth_number;
}

// The name as the record stores it, underscores made spaces, quoted.
std::string stored_name(const unsigned char* name, std::size_t length, bool cut)
{
    std::string spaced(reinterpret_cast<const char*>(name), length);
    for (char& byte : spaced) {
        byte = byte == '_' ? ' ' : byte;
    }
    return quoted_text(reinterpret_cast<const unsigned char*>(spaced.data()), spaced.size(), cut);
}

// An HTML tag: "<", a letter, "/" or "!", then up to ">" with no "<" between.
bool holds_tag(const unsigned char* text, std::size_t length)
{
    for (std::size_t at = 0; at + 2 < length; ++at) {
        unsigned char next = text[at + 1];
        if (text[at] != '<' || !(is_ascii_letter(next) || next == '/' || next == '!')) {
            continue;
        }
        for (std::size_t end = at + 2; end < length && text[end] != '<'; ++end) {
            if (text[end] == '>') {
                return true;
            }
        }
    }
    return false;
}

// The problems of the name. Returns false when the line is not a weapon
// to its writer (a comment, markup), whose other problems are not told.
// `stop_told` is set when the end of the scan has been told with them.
bool report_name(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried, const LineText& text, bool file_marked, bool& stop_told)
{
    std::size_t stored_length = scan.name_length < NAME_MAX_LENGTH ? scan.name_length : NAME_MAX_LENGTH;
    bool cut = scan.name_length > NAME_MAX_LENGTH;
    const unsigned char* name = record.name;
    // Quoted only for a report: most lines have none.
    std::string quoted;
    auto quoted_name = [&] {
        if (quoted.empty()) {
            quoted = quoted_text(name, stored_length, cut);
        }
        return quoted.c_str();
    };
    if (is_comment(name, stored_length)) {
        tell(report, "the line is a comment to you but a weapon to convert_weapons, which makes a record named " +
                         stored_name(name, stored_length, cut) +
                         " of it; delete the line, or put the comment after the eleventh value");
        return false;
    }
    if (name[0] == '<' && holds_tag(text.bytes, text.length)) {
        tell(report, "the line is HTML (a table copied from a web page's source?), which convert_weapons makes a "
                     "record named " +
                         stored_name(name, stored_length, cut) +
                         " of; copy the table from the page itself, or save it as text from a spreadsheet");
        return false;
    }
    bool marked = starts_with(name, stored_length, UTF8_MARK);
    if (marked && !(report.line == 1 && file_marked)) {
        tell(report, "a UTF-8 byte-order mark (EF BB BF) starts the line and becomes part of the name, as when two "
                     "files saved by Notepad are joined; delete it");
    }
    if (!report.not_utf8 && !is_utf8_name(name, stored_length, cut)) {
        report.not_utf8 = true;
        tell(report, "the table is not UTF-8 (a Windows code page?): the game may show its names differently");
    }
    std::size_t after_mark = marked ? UTF8_MARK_SIZE : 0;
    // A name written so on purpose, as import_weapons writes a sheet's.
    bool as_written = converts_as_written(scan);
    const char* mark = quote_mark_of(name + after_mark, stored_length - after_mark, cut);
    if (mark != nullptr && as_written && is_quote_inside(name + after_mark, stored_length - after_mark, mark)) {
        mark = nullptr;
    }
    if (mark != nullptr) {
        tell(report, text_of("name %s is quoted: the quotes become part of the name; remove them%s", quoted_name(),
                             mark[0] == '"' ? " (a spreadsheet adds them when it quotes text cells)" : ""));
    } else if (stored_length > 1 && !cut && name[stored_length - 1] == ':') {
        tell(report, text_of("name %s ends in a colon (as YAML writes a key): the colon becomes part of the name; "
                             "remove it",
                             quoted_name()));
    }
    if (cut) {
        tell(report, text_of("name %s is %zu bytes long; only its first %zu are kept%s", quoted_name(),
                             scan.name_length, NAME_MAX_LENGTH,
                             is_utf8_continuation(scan.byte_cut_off) ? ", which cuts a UTF-8 character in two" : ""));
    }
    if (has_control(name, stored_length)) {
        tell(report, text_of("name %s holds a control byte", quoted_name()));
    }
    LookAlikes look_alikes = look_alikes_in(name + after_mark, stored_length - after_mark, true);
    if (!look_alikes.named.empty()) {
        std::string message =
            text_of("name %s holds %s, so it is not the name it looks like", quoted_name(), look_alikes.named.c_str());
        // Numbers typed with spaces that are none: the line is all name.
        if (look_alikes.separator_before_number && scan.stop == SCAN_STOP_END_OF_LINE && scan.stop_value == 1) {
            message += "; " + carried_values(1, carried);
            stop_told = true;
        }
        tell(report, message);
    }
    if (report.double_byte && !report.double_byte_told && report.not_utf8 &&
        has_underscore_after_high_byte(name, stored_length)) {
        report.double_byte_told = true;
        tell(report, text_of("the table reads as Shift-JIS or Big5, where the second half of a character may be the "
                             "byte of an underscore (as in \xE3\x83\x80, \xE7\xA5\x9E or \xE5\xAF\xB6), which "
                             "convert_weapons turns into a space, and name %s has one right after a byte of 0x80 or "
                             "more; save the table as UTF-8",
                             quoted_name()));
    }
    if (char separator = separator_in(name, stored_length);
        separator != 0 && !(as_written && are_separators_inside(name, stored_length))) {
        const char* separators = separator == ',' ? "commas" : "semicolons";
        std::string message = text_of("name %s holds %s; fields are separated by white space, not %s", quoted_name(),
                                      separators, separators);
        // An export's whole line in the name: the end of the line that
        // follows is the same mistake, told with it.
        if (scan.stop == SCAN_STOP_END_OF_LINE && scan.stop_value == 1) {
            message += "; " + carried_values(1, carried);
            stop_told = true;
        }
        tell(report, message);
    }
    if (scan.fields_stored < 1 + static_cast<int>(VALUE_COUNT) && is_number_text(name, stored_length)) {
        if (scan.stop == SCAN_STOP_NOT_A_NUMBER && scan.stop_value == 1 && is_name_like(scan.excerpt)) {
            tell(report, text_of("name %s is a number and %s follows it: a column before the name holds a number "
                                 "(an ID?); remove that column",
                                 quoted_name(),
                                 quoted_text(scan.excerpt.bytes, scan.excerpt.length, scan.excerpt.cut).c_str()));
        } else {
            tell(report, text_of("name %s is a number: the name is missing, so the first number became the name and "
                                 "every value moved by one",
                                 quoted_name()));
        }
    }
    return true;
}

void report_carriage_return(TableReport& report)
{
    tell(report, "a carriage return inside the line: the text after it is not a new line");
}

// A DOS end-of-file mark: 0x1A, alone at the very end.
constexpr unsigned char DOS_END_OF_FILE = 0x1A;

// What the whole line is, when that is its one problem: a blank line, a
// DOS end-of-file mark, the zero bytes that end a file. Returns false for
// a line of text to check.
bool report_whole_line(TableReport& report, const LineScanReport& scan, const CarriedRecord& carried,
                       const LineText& text)
{
    const char* record = carried.name_stored ? "repeats the one before" : "is all zeros";
    if (scan.fields_stored == SCAN_BLANK_LINE) {
        // Zero bytes with no line feed: the file's last line, to its end.
        if (text.all_zero && report.line > 1) {
            tell(report, text_of("from line %lu the file is zero bytes (a file cut by a crash?): convert_weapons "
                                 "makes one more record of them, which %s; restore the end of the table from a copy, "
                                 "or delete the zero bytes",
                                 report.line, record));
        } else {
            tell(report,
                 std::string(scan.stop == SCAN_STOP_ZERO_BYTE ? "a zero byte ends the line's text before its name; "
                                                              : "blank line; ") +
                     "its record " + record);
        }
        return true;
    }
    if (text.line_length == 1 && text.bytes[0] == DOS_END_OF_FILE) {
        tell(report, "a DOS end-of-file mark (0x1A) ends the file, which convert_weapons reads as one more weapon, "
                     "named \"\\x1A\"; " +
                         carried_values(1, carried) + "; delete the mark");
        return true;
    }
    return false;
}

// Each problem of the line in the order of its text: the name, then each
// value, then what follows the eleventh.
void report_line(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried, const LineText& text, bool file_marked)
{
    if (report_whole_line(report, scan, carried, text)) {
        return;
    }
    bool stop_told = false;
    if (!report_name(report, record, scan, carried, text, file_marked, stop_told)) {
        return;
    }
    LineWords line{};
    if (report.line == 1) {
        line = words_of(text.bytes, text.length);
    }
    if (is_header_row(report, line)) {
        if (line.count > VALUE_COUNT + 1) {
            const Word& twelfth = line.words[VALUE_COUNT + 1];
            report.twelfth_column = quoted_text(twelfth.bytes, twelfth.length, false);
        }
        tell(report,
             text_of("line 1 is a header row: convert_weapons makes it weapon 1, named %s, and every weapon "
                     "after it moves by one; delete the line",
                     stored_name(record.name, scan.name_length < NAME_MAX_LENGTH ? scan.name_length : NAME_MAX_LENGTH,
                                 scan.name_length > NAME_MAX_LENGTH)
                         .c_str()));
        return;
    }
    // Lines ended by a carriage return alone: the converter sees one line.
    bool one_line_file = report.line == 1 && text.last_byte != '\n' && scan.carriage_return_after != 0;
    if (one_line_file) {
        unsigned long carriage_returns = text.carriage_returns;
        unsigned long lines = carriage_returns + (text.last_byte == '\r' ? 0 : 1);
        tell(report, text_of("the lines end in a carriage return alone (as old Mac programs save them): the whole "
                             "file is one line to convert_weapons, which makes 1 record instead of %lu; save the "
                             "table with line feeds (LF or CR LF)",
                             lines));
    }
    if (scan.carriage_return_after == 1 && !one_line_file) {
        report_carriage_return(report);
    }
    bool short_line = scan.fields_stored < 1 + static_cast<int>(VALUE_COUNT);
    // A table with a twelfth column: an empty cell leaves eleven numbers.
    bool eleven_of_twelve = report.twelve_columns && scan.stop == SCAN_STOP_NONE && !scan.twelfth_number;
    for (std::size_t value = 1; value <= VALUE_COUNT; ++value) {
        if ((short_line || eleven_of_twelve) && scan.empty_cell_value == value) {
            tell(report, text_of("an empty cell (two tabs in a row) where value %zu should be: the values after it "
                                 "are each read one place early; fill the cell, with 0 if need be",
                                 value));
        }
        if (scan.stop != SCAN_STOP_NONE && scan.stop_value == value) {
            // A stop right after a glued value is told with it.
            bool after_glued = value > 1 && is_glued(scan, value - 1);
            if (!stop_told && !after_glued) {
                report_stop(report, scan, carried, text);
            }
            break;
        }
        if ((scan.out_of_range & (1U << (value - 1))) != 0) {
            tell(report,
                 text_of("value %zu is outside -32768 to 32767; it is stored as %d", value, record.values[value - 1]));
        }
        if (is_glued(scan, value)) {
            report_glued_value(report, record, scan, value, carried);
        }
        if (scan.carriage_return_after == static_cast<int>(value) + 1 && !one_line_file) {
            report_carriage_return(report);
        }
    }
    if (scan.twelfth_number && report.twelve_columns) {
        std::string header = report.twelfth_column.empty() ? "" : " (" + report.twelfth_column + " in the header)";
        tell(report, "a twelfth column is ignored" + header +
                         "; weapon.dat holds eleven values: leave the column as a note, or delete it");
    } else if (scan.twelfth_number) {
        tell(report, "a twelfth number follows the eleventh value and is ignored; a name of two words (\"AK 47\", "
                     "\"Sword +1\") moves every value by one: join its words with an underscore; a number written "
                     "with a space (\"1 500\") moves the values after it: write it without one");
    }
    if (scan.carriage_return_after == SCAN_PAST_THE_FIELDS && !one_line_file) {
        report_carriage_return(report);
    }
}

// What the first block shows of the whole table: its columns and its code.
struct TableShape {
    bool twelve_columns; // most rows have exactly twelve numbers after a one-word name
    bool double_byte;    // a name reads as Shift-JIS or Big5
};

TableShape table_shape(const unsigned char* block, std::size_t length)
{
    unsigned long rows = 0;
    unsigned long twelve = 0;
    bool double_byte = false;
    const unsigned char* end = block + length;
    for (const unsigned char* start = block; start < end;) {
        const auto* feed = static_cast<const unsigned char*>(std::memchr(start, '\n', end - start));
        const unsigned char* line_end = feed != nullptr ? feed + 1 : end;
        auto line_length = static_cast<std::size_t>(line_end - start);
        LineWords line = words_of(start, line_length < LINE_TEXT_LIMIT ? line_length : LINE_TEXT_LIMIT);
        start = line_end;
        if (line.count == 0) {
            continue;
        }
        ++rows;
        const Word& name = line.words[0];
        bool one_word_name = !is_number_word(name) && line.count > VALUE_COUNT + 1;
        if (one_word_name && numbers_from(line, 1) == VALUE_COUNT && is_number_word(line.words[VALUE_COUNT + 1]) &&
            (line.count == VALUE_COUNT + 2 || !is_number_word(line.words[VALUE_COUNT + 2]))) {
            ++twelve;
        }
        double_byte = double_byte || reads_as_double_byte(name.bytes, name.length);
    }
    return TableShape{twelve * 2 > rows, double_byte};
}

// What is said, on line 1, of a file that no line of can be read.
const char* unreadable_file(TableEncoding encoding)
{
    switch (encoding) {
    case ENCODING_UTF16:
        return "the file is UTF-16 text, which convert_weapons cannot read; save it as UTF-8 or ASCII";
    case ENCODING_UTF32:
        return "the file is UTF-32 text, which convert_weapons cannot read; save it as UTF-8 or ASCII";
    case ENCODING_ZIP:
        return "the file is a zip archive (an .xlsx or .ods saved under this name?), not text; save the table "
               "as text, with the fields separated by spaces or tabs";
    case ENCODING_BINARY:
        return "the file is binary data (a weapon.dat?), not text; a table is text, one weapon a line";
    case ENCODING_JSON:
        return "the file is JSON, not a table: convert_weapons reads no line of it as a weapon; save the table as "
               "text, one weapon a line, its name and eleven numbers separated by spaces";
    case ENCODING_PLAIN:
    case ENCODING_UTF8_MARK:
        break;
    }
    return nullptr;
}

} // namespace

int companion_main(int argc, char** argv)
{
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    bool tell_all = false;
    std::FILE* table =
        open_named_file(argc, argv, Companion{PROGRAM, "w.txt", USAGE, "--all", &tell_all}, &path, &exit_status);
    if (table == nullptr) {
        return exit_status;
    }

    static LineTextSource input;
    attach_line_text_source(input, table);
    ByteSource& source = input.source;
    const std::string shown_path = escaped_text(path);
    WeaponRecord record{};
    CarriedRecord carried{false, 0};
    static OutputBlock output;
    output.to_terminal = shows_on_terminal(stdout);
    TableReport report{
        shown_path.c_str(), 0, 0, false, false, {}, false, false, ProblemKinds{tell_all, 0, {}, {}}, &output};
    TableEncoding encoding = ENCODING_PLAIN;
    if (!byte_source_at_end(source)) {
        auto length = static_cast<std::size_t>(source.end - source.next);
        encoding = table_encoding(source.next, length);
        TableShape shape = table_shape(source.next, length);
        report.twelve_columns = shape.twelve_columns;
        report.double_byte = shape.double_byte;
    }
    const char* unreadable = unreadable_file(encoding);
    while (!byte_source_at_end(source)) {
        ++report.line;
        // Line 1 is looked at as a whole (a header, a file of one line).
        if (report.line > 1 && unreadable == nullptr &&
            is_plain_line(source.next, source.end, source.whole_lines_end)) {
            convert_weapon_line(source, record);
            pass_line_text(input);
            carried = CarriedRecord{true, VALUE_COUNT};
            continue;
        }
        LineScanReport scan{};
        begin_line_text(input, report.line == 1);
        explain_weapon_line(source, record, scan);
        LineText text = end_line_text(input);
        if (input.file.read_error != 0) {
            break;
        }
        if (report.line == 1 && unreadable != nullptr) {
            tell(report, unreadable);
        }
        if (report.line == 1 && encoding == ENCODING_UTF8_MARK) {
            tell(report, "the file starts with a UTF-8 byte-order mark (EF BB BF), which becomes part of the "
                         "first name; save it without one");
        }
        if (unreadable == nullptr) {
            report_line(report, record, scan, carried, text, encoding == ENCODING_UTF8_MARK);
        }
        if (output.used > OUTPUT_BLOCK_SIZE / 2) {
            write_output_block(output);
        }
        if (output_failed()) {
            std::fclose(table);
            return end_output(PROGRAM, report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS);
        }
        replace_underscores(record);
        if (scan.fields_stored != SCAN_BLANK_LINE) {
            carried.name_stored = true;
            auto values = static_cast<std::size_t>(scan.fields_stored - 1);
            carried.values_stored = values > carried.values_stored ? values : carried.values_stored;
        }
    }
    std::fclose(table);
    if (input.file.read_error != 0) {
        // What was told so far, then why the rest is not.
        write_output_block(output);
        std::fflush(stdout);
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, shown_path.c_str(),
                     std::strerror(input.file.read_error));
        return EXIT_TROUBLE;
    }
    if (report.line == 0) {
        ++report.problems;
        append_output(output, shown_path);
        append_output(output, ": the table is empty; weapon.dat would be empty");
        end_output_line(output);
    }
    tell_counted(report);
    append_output(output, shown_path);
    append_output(output, ": ", 2);
    append_decimal(output, report.line);
    append_output(output, report.line == 1 ? " line, " : " lines, ");
    append_decimal(output, report.problems);
    append_output(output, report.problems == 1 ? " problem" : " problems");
    end_output_line(output);
    write_output_block(output);
    return end_output(PROGRAM, report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS);
}
