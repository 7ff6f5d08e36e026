// check_weapons: reads a weapon table exactly as convert_weapons does and
// reports every line whose record will not be what its text says.
#include "companion.h"
#include "escaped_text.h"
#include "file_byte_source.h"
#include "line_scan.h"
#include "table_encoding.h"
#include "weapon_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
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

// A problem of one kind is told in full on this many lines; the lines
// after them are counted on one line, so that a mistake an export made on
// every line does not bury the rest.
constexpr unsigned long LINES_TOLD_IN_FULL = 3;

// What earlier lines have left in the record.
struct CarriedRecord {
    bool name_stored;
    std::size_t values_stored; // values 1 to this have been stored by some line
};

// The problems of one kind: the same message but for its quotes and numbers.
struct ProblemKind {
    unsigned long lines;         // lines it was found on
    unsigned long last_line;     // the last of them
    unsigned long first_counted; // the first line only counted, or 0
    unsigned long counted_lines; // lines only counted
    std::string first_counted_message;
};

// The report on the whole table, as far as it has got.
struct TableReport {
    const char* shown_path; // the file's name, escaped for the terminal
    unsigned long line;
    unsigned long problems;
    bool tell_all; // --all: no problem is only counted
    bool not_utf8; // a name has shown that the table is not UTF-8
    std::unordered_map<std::string, std::size_t> kind_index;
    std::vector<ProblemKind> kinds; // in the order they first appeared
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

// The message without what it quotes and without its numbers: what a
// mistake repeated on many lines keeps the same.
std::string kind_of(const std::string& message)
{
    std::string kind;
    for (std::size_t at = 0; at < message.size(); ++at) {
        char byte = message[at];
        if (byte == '"') {
            for (++at; at < message.size() && message[at] != '"'; ++at) {
                at += message[at] == '\\' ? 1 : 0;
            }
            kind += "\"\"";
        } else if (byte < '0' || byte > '9') {
            kind += byte;
        }
    }
    return kind;
}

// Counts one problem of the line and tells it, or only counts it once its
// kind has been told on LINES_TOLD_IN_FULL lines.
void tell(TableReport& report, const std::string& message)
{
    ++report.problems;
    auto [entry, is_new] = report.kind_index.try_emplace(kind_of(message), report.kinds.size());
    if (is_new) {
        report.kinds.push_back(ProblemKind{0, 0, 0, 0, {}});
    }
    ProblemKind& kind = report.kinds[entry->second];
    bool new_line = kind.last_line != report.line;
    if (new_line) {
        ++kind.lines;
        kind.last_line = report.line;
    }
    if (report.tell_all || kind.lines <= LINES_TOLD_IN_FULL) {
        std::printf("%s:%lu: %s\n", report.shown_path, report.line, message.c_str());
    } else if (new_line) {
        if (kind.counted_lines == 0) {
            kind.first_counted = report.line;
            kind.first_counted_message = message;
        }
        ++kind.counted_lines;
    }
}

const char* plural(unsigned long count)
{
    return count == 1 ? "" : "s";
}

// One line for each kind of problem that was only counted, before the totals.
void tell_counted(const TableReport& report)
{
    for (const ProblemKind& kind : report.kinds) {
        if (kind.counted_lines == 0) {
            continue;
        }
        std::string lines = std::to_string(kind.first_counted);
        if (kind.last_line != kind.first_counted) {
            lines += '-';
            lines += std::to_string(kind.last_line);
        }
        std::printf("%s:%s: the same on %lu more line%s: %s\n", report.shown_path, lines.c_str(), kind.counted_lines,
                    plural(kind.counted_lines), kind.first_counted_message.c_str());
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

// A character that looks like a space, a sign or a digit, or like nothing,
// but is none of what the line's format reads.
struct LookAlike {
    std::uint32_t code_point;
    const char* name;
    const char* what_to_do;
    // Told in a name wherever it stands, since the name then looks like
    // another; the spaces also where a separator belongs, before a number.
    const char* what_to_do_in_a_name;
};

constexpr const char* NOT_WHITE_SPACE = "which is not white space: type a plain space";
constexpr const char* UNSEEN = "which cannot be seen: delete it";
constexpr const char* SPACE_IN_A_NAME = "type an underscore within the name, a plain space after it";
constexpr const char* UNSEEN_IN_A_NAME = "delete it";

constexpr LookAlike LOOK_ALIKES[] = {
    {0x00A0, "NO-BREAK SPACE", NOT_WHITE_SPACE, SPACE_IN_A_NAME},
    {0x2007, "FIGURE SPACE", NOT_WHITE_SPACE, nullptr},
    {0x202F, "NARROW NO-BREAK SPACE", NOT_WHITE_SPACE, nullptr},
    {0x3000, "IDEOGRAPHIC SPACE", NOT_WHITE_SPACE, nullptr},
    {0x200B, "ZERO WIDTH SPACE", UNSEEN, UNSEEN_IN_A_NAME},
    {0x2060, "WORD JOINER", UNSEEN, UNSEEN_IN_A_NAME},
    {0xFEFF, "ZERO WIDTH NO-BREAK SPACE", UNSEEN, UNSEEN_IN_A_NAME},
    {0x2212, "MINUS SIGN", R"(which is not "-": type "-")", nullptr},
    {0xFF0D, "FULLWIDTH HYPHEN-MINUS", R"(which is not "-": type "-")", nullptr},
    {0xFF0B, "FULLWIDTH PLUS SIGN", R"(which is not "+": type "+")", nullptr},
};

constexpr std::uint32_t FULLWIDTH_DIGIT_ZERO = 0xFF10;
constexpr const char* DIGIT_NAMES[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};

bool is_fullwidth_digit(std::uint32_t code_point)
{
    return code_point >= FULLWIDTH_DIGIT_ZERO && code_point < FULLWIDTH_DIGIT_ZERO + 10;
}

// "U+2212 MINUS SIGN, which is not "-": type "-"", or "" for any other
// character. In a name, only those that make it look like another, and a
// space before a number (`before_digit`), where a separator belongs.
std::string look_alike_named(std::uint32_t code_point, bool in_name, bool before_digit)
{
    for (const LookAlike& look_alike : LOOK_ALIKES) {
        if (look_alike.code_point != code_point) {
            continue;
        }
        if (!in_name) {
            return text_of("U+%04X %s, %s", static_cast<unsigned>(code_point), look_alike.name, look_alike.what_to_do);
        }
        const char* what_to_do = look_alike.what_to_do_in_a_name;
        if (what_to_do == nullptr && before_digit && look_alike.what_to_do == NOT_WHITE_SPACE) {
            what_to_do = "type a plain space before the number";
        }
        if (what_to_do != nullptr) {
            return text_of("U+%04X %s (%s)", static_cast<unsigned>(code_point), look_alike.name, what_to_do);
        }
    }
    if (!in_name && is_fullwidth_digit(code_point)) {
        return text_of("U+%04X FULLWIDTH DIGIT %s, a full-width digit: type the digits 0 to 9",
                       static_cast<unsigned>(code_point), DIGIT_NAMES[code_point - FULLWIDTH_DIGIT_ZERO]);
    }
    return {};
}

// Each look-alike in `bytes` once, joined by "; ", in their order; the
// full-width digits as one.
std::string look_alikes_in(const unsigned char* bytes, std::size_t length, bool in_name)
{
    std::string named;
    std::vector<std::uint32_t> seen;
    for (std::size_t at = 0; at < length;) {
        ShownCharacter character = shown_character(bytes + at, length - at);
        at += character.length;
        if (character.length == 1) {
            continue;
        }
        bool again = false;
        for (std::uint32_t code_point : seen) {
            again = again || code_point == character.code_point ||
                    (is_fullwidth_digit(code_point) && is_fullwidth_digit(character.code_point));
        }
        bool before_digit =
            at < length && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == '-' || bytes[at] == '+');
        std::string look_alike = again ? std::string{} : look_alike_named(character.code_point, in_name, before_digit);
        if (!look_alike.empty()) {
            seen.push_back(character.code_point);
            named += (named.empty() ? "" : "; ") + look_alike;
        }
    }
    return named;
}

// A word quoted, with what looks like something it is not named behind it.
std::string quoted_word(const ScanExcerpt& word)
{
    std::string quoted = quoted_text(word.bytes, word.length, word.cut);
    std::string look_alikes = look_alikes_in(word.bytes, word.length, false);
    return look_alikes.empty() ? quoted : quoted + " (" + look_alikes + ")";
}

void report_stop(TableReport& report, const LineScanReport& scan, const CarriedRecord& carried)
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
    case SCAN_STOP_NOT_A_NUMBER:
        why = text_of("value %zu is %s, not a number; ", scan.stop_value, quoted_word(scan.excerpt).c_str());
        break;
    case SCAN_STOP_NONE:
        break;
    }
    tell(report, why + carried_values(scan.stop_value, carried));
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
constexpr const char* COMMENT_STARTS[] = {"#", "//", ";"};

bool is_comment(const unsigned char* name, std::size_t length)
{
    return std::any_of(std::begin(COMMENT_STARTS), std::end(COMMENT_STARTS),
                       [&](const char* start) { return starts_with(name, length, start); });
}

// The lead bytes of a two-byte character, and the bytes that may follow
// one, in Shift-JIS and in Big5.
struct DoubleByteCode {
    bool (*is_lead)(unsigned char byte);
    bool (*is_trail)(unsigned char byte);
};

constexpr DoubleByteCode DOUBLE_BYTE_CODES[] = {
    {[](unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); },
     [](unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }},
    {[](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; },
     [](unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); }},
};

// In Shift-JIS and Big5 the second byte of a character may be 0x5F (ダ is
// 83 5F, 神 90 5F, 寶 C4 5F), which the converter takes for an underscore
// and turns into a space. The name is read as each code would read it; an
// underscore that ends a two-byte character counts when that character
// starts the name or follows another two-byte one, as in a word of that
// script. One after a letter of ASCII is far more likely a code page's
// letter (Café_Noir) followed by a real underscore.
bool has_underscore_in_double_byte(const unsigned char* name, std::size_t length)
{
    for (const DoubleByteCode& code : DOUBLE_BYTE_CODES) {
        bool after_double_byte = true; // the name's start counts as one
        for (std::size_t at = 0; at < length;) {
            if (at + 1 < length && code.is_lead(name[at]) && code.is_trail(name[at + 1])) {
                if (name[at + 1] == '_' && after_double_byte) {
                    return true;
                }
                after_double_byte = true;
                at += 2;
            } else {
                after_double_byte = false;
                ++at;
            }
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

// The problems of the name. Returns false when the line is a comment,
// whose other problems are not told. `stop_told` is set when the end of
// the scan has been told with them.
bool report_name(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried, bool file_marked, bool& stop_told)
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
        std::string spaced(reinterpret_cast<const char*>(name), stored_length);
        for (char& byte : spaced) {
            byte = byte == '_' ? ' ' : byte;
        }
        tell(report, "the line is a comment to you but a weapon to convert_weapons, which makes a record named " +
                         quoted_text(reinterpret_cast<const unsigned char*>(spaced.data()), spaced.size(), cut) +
                         " of it; delete the line, or put the comment after the eleventh value");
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
    if (name[0] == '"' || name[stored_length - 1] == '"') {
        tell(report, text_of("name %s is quoted: the quotes become part of the name; remove them (a spreadsheet "
                             "adds them when it quotes text cells)",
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
    std::size_t after_mark = marked ? UTF8_MARK_SIZE : 0;
    std::string look_alikes = look_alikes_in(name + after_mark, stored_length - after_mark, true);
    if (!look_alikes.empty()) {
        tell(report,
             text_of("name %s holds %s, so it is not the name it looks like", quoted_name(), look_alikes.c_str()));
    }
    if (report.not_utf8 && has_underscore_in_double_byte(name, stored_length)) {
        tell(report, text_of("name %s has an underscore right after a byte of 0x80 or more: in Shift-JIS or Big5 "
                             "it may be the second half of a character (such as \xE3\x83\x80, \xE7\xA5\x9E or "
                             "\xE5\xAF\xB6), which convert_weapons turns into a space; save the table as UTF-8",
                             quoted_name()));
    }
    if (char separator = separator_in(name, stored_length)) {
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

// Each problem of the line in the order of its text: the name, then each
// value, then what follows the eleventh.
void report_line(TableReport& report, const WeaponRecord& record, const LineScanReport& scan,
                 const CarriedRecord& carried, bool file_marked)
{
    if (scan.fields_stored == SCAN_BLANK_LINE) {
        tell(report, std::string(scan.stop == SCAN_STOP_ZERO_BYTE ? "a zero byte ends the line's text before its name; "
                                                                  : "blank line; ") +
                         "its record " + (carried.name_stored ? "repeats the one before" : "is all zeros"));
        return;
    }
    bool stop_told = false;
    if (!report_name(report, record, scan, carried, file_marked, stop_told)) {
        return;
    }
    if (scan.carriage_return_after == 1) {
        report_carriage_return(report);
    }
    bool short_line = scan.fields_stored < 1 + static_cast<int>(VALUE_COUNT);
    for (std::size_t value = 1; value <= VALUE_COUNT; ++value) {
        if (short_line && scan.empty_cell_value == value) {
            tell(report, text_of("an empty cell (two tabs in a row) where value %zu should be: the values after it "
                                 "are each read one place early; fill the cell, with 0 if need be",
                                 value));
        }
        if (scan.stop != SCAN_STOP_NONE && scan.stop_value == value) {
            // A stop right after a glued value is told with it.
            bool after_glued = value > 1 && is_glued(scan, value - 1);
            if (!stop_told && !after_glued) {
                report_stop(report, scan, carried);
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
        if (scan.carriage_return_after == static_cast<int>(value) + 1) {
            report_carriage_return(report);
        }
    }
    if (scan.twelfth_number) {
        tell(report, "a twelfth number follows the eleventh value and is ignored; a name of two words (\"AK 47\", "
                     "\"Sword +1\") moves every value by one: join its words with an underscore; a number written "
                     "with a space (\"1 500\") moves the values after it: write it without one");
    }
    if (scan.carriage_return_after == SCAN_PAST_THE_FIELDS) {
        report_carriage_return(report);
    }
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

    static FileByteSource input;
    attach_file_byte_source(input, table);
    const std::string shown_path = escaped_text(path);
    WeaponRecord record{};
    CarriedRecord carried{false, 0};
    TableReport report{shown_path.c_str(), 0, 0, tell_all, false, {}, {}};
    TableEncoding encoding = ENCODING_PLAIN;
    if (!byte_source_at_end(input.source)) {
        encoding = table_encoding(input.source.next, static_cast<std::size_t>(input.source.end - input.source.next));
    }
    const char* unreadable = unreadable_file(encoding);
    while (!byte_source_at_end(input.source)) {
        ++report.line;
        LineScanReport scan{};
        explain_weapon_line(input.source, record, scan);
        if (input.read_error != 0) {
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
            report_line(report, record, scan, carried, encoding == ENCODING_UTF8_MARK);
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
    if (input.read_error != 0) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, shown_path.c_str(),
                     std::strerror(input.read_error));
        return EXIT_TROUBLE;
    }
    if (report.line == 0) {
        ++report.problems;
        std::printf("%s: the table is empty; weapon.dat would be empty\n", shown_path.c_str());
    }
    tell_counted(report);
    std::printf("%s: %lu line%s, %lu problem%s\n", shown_path.c_str(), report.line, plural(report.line),
                report.problems, plural(report.problems));
    return end_output(PROGRAM, report.problems == 0 ? EXIT_CLEAN : EXIT_PROBLEMS);
}
