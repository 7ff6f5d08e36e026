/*
 * Judges the text of a single cell in two ways: strictly, as a value that fits a record, and
 * loosely, by guessing what a spreadsheet would turn a name into. The scanners share an index that
 * moves forward through the text, and a number or a date counts only when it takes up the whole
 * text. The loose side tries number, date, formula and truth value in that order, and the first
 * that fits is the answer. Nothing is kept between calls.
 */
#include "sheet_cells.h"

#include <array>
#include <cstddef>

namespace {

constexpr long VALUE_LOWEST = -32768;
constexpr long VALUE_HIGHEST = 32767;
// More digits than any value in range has, even with leading zeros
// ("007"); past it only the range is told.
constexpr long OUTSIDE_EVERY_VALUE = VALUE_HIGHEST * 10;

constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// The longest month name a spreadsheet reads, "september".
constexpr std::size_t LONGEST_MONTH = 9;
constexpr std::array<std::string_view, 12> MONTH_NAMES = {"january",   "february", "march",    "april",
                                                          "may",       "june",     "july",     "august",
                                                          "september", "october",  "november", "december"};
// Spreadsheets read "Sept" too.
constexpr std::size_t SEPTEMBER = 8;

// Plain comparison keeps the locale out of it, and a byte above 0x7F is no digit whether char is
// signed or not.
bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

char lower(char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Skips the digits at `at`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at)
{
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at - start;
}

// Lowers `text` alone, so `word` has to be given in lower case; a capital in it would never match.
bool equal_ignoring_case(std::string_view text, std::string_view word)
{
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// A number as a spreadsheet reads one: sign, digits with thousands
// commas, a decimal point, an exponent, a percent or currency sign.
bool reads_as_number(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    if (at < text.size() && text[at] == '$') {
        ++at;
    }
    std::size_t digits = skip_digits(text, at);
    // A comma is taken only with exactly three digits after it. "1,000,000" is passed whole, while
    // "1,00" stays at its comma and fails the test at the end.
    while (digits > 0 && at < text.size() && text[at] == ',') {
        std::size_t group = at + 1;
        if (skip_digits(text, group) != 3) {
            break;
        }
        at = group;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        // Digits on one side of the point are enough: "5." and ".5" pass, "." alone has none and
        // fails.
        digits += skip_digits(text, at);
    }
    if (digits == 0) {
        return false;
    }
    // An `e` without digits behind it is left unread, so "1e" falls short of the end and is no
    // number, while "1e+5" is taken whole.
    if (at < text.size() && lower(text[at]) == 'e') {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (skip_digits(text, exponent) > 0) {
            at = exponent;
        }
    }
    if (at < text.size() && text[at] == '%') {
        ++at;
    }
    return at == text.size();
}

// Matches whole words: "jan" and "january" do, "janu" and an empty word do not, so digits alone
// never pass for a named date.
bool is_month(std::string_view word)
{
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
        if (equal_ignoring_case(word, MONTHS[i]) || equal_ignoring_case(word, MONTH_NAMES[i]) ||
            (i == SEPTEMBER && equal_ignoring_case(word, "sept"))) {
            return true;
        }
    }
    return false;
}

bool is_date_joint(char byte)
{
    return byte == '-' || byte == '/' || byte == ' ' || byte == '.';
}

// Digits, a joint, digits (and once more): 3-4, 3/4, 1/2/2020, 12:30.
bool reads_as_numeric_date(std::string_view text)
{
    std::size_t at = 0;
    if (skip_digits(text, at) == 0 || at == text.size()) {
        return false;
    }
    // The first joint is the one a second must repeat: 1/2/2020 is a date, 1/2-2020 stops at the
    // hyphen and is none.
    char joint = text[at];
    if (joint != '-' && joint != '/' && joint != ':') {
        return false;
    }
    for (int part = 0; part < 2 && at < text.size() && text[at] == joint; ++part) {
        ++at;
        if (skip_digits(text, at) == 0) {
            return false;
        }
    }
    return at == text.size();
}

// A month's name beside digits: Jan1, Jan 1, Jan-2020, 1-Jan, 1 January.
bool reads_as_named_date(std::string_view text)
{
    std::size_t at = 0;
    if (skip_digits(text, at) > 0) {
        if (at < text.size() && is_date_joint(text[at])) {
            ++at;
        }
        // After leading digits the rest must be the month and nothing more, so "1-Jan-2020" is not
        // matched here.
        return is_month(text.substr(at));
    }
    // Stops after ten letters, one more than the longest month, so a long word is turned down
    // without being read to its end.
    while (at < text.size() && at <= LONGEST_MONTH && lower(text[at]) >= 'a' && lower(text[at]) <= 'z') {
        ++at;
    }
    if (at == 0 || !is_month(text.substr(0, at))) {
        return false;
    }
    if (at < text.size() && is_date_joint(text[at])) {
        ++at;
    }
    // Digits are required after the name, which keeps "May" or "March" by itself a plain name.
    return skip_digits(text, at) > 0 && at == text.size();
}

} // namespace

std::string_view trimmed_cell(std::string_view cell)
{
    std::size_t first = cell.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = cell.find_last_not_of(' ');
    return cell.substr(first, last - first + 1);
}

// `*value` is written only for WHOLE_NUMBER; with the other results it stays as it was.
WholeNumber read_value_cell(std::string_view cell, int* value)
{
    std::string_view text = trimmed_cell(cell);
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return NOT_A_WHOLE_NUMBER;
    }
    long magnitude = 0;
    for (; at < text.size(); ++at) {
        if (!is_digit(text[at])) {
            return NOT_A_WHOLE_NUMBER;
        }
        // Past the limit the number stops growing, so a long run of digits cannot overflow, but
        // the loop still looks at every byte: "99999999x" is no whole number rather than one out
        // of range.
        if (magnitude < OUTSIDE_EVERY_VALUE) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
    }
    long signed_value = negative ? -magnitude : magnitude;
    if (signed_value < VALUE_LOWEST || signed_value > VALUE_HIGHEST) {
        return OUT_OF_VALUE_RANGE;
    }
    *value = static_cast<int>(signed_value);
    return WHOLE_NUMBER;
}

const char* spreadsheet_reading(std::string_view name)
{
    if (name.empty()) {
        return nullptr;
    }
    // Numbers go before formulas because "+5" and "-3" start like a formula; "-abc" fails here and
    // is caught as one further down.
    if (reads_as_number(name)) {
        return "a number";
    }
    if (reads_as_numeric_date(name) || reads_as_named_date(name)) {
        return "a date";
    }
    if (name[0] == '=' || name[0] == '+' || name[0] == '-' || name[0] == '@') {
        return "a formula";
    }
    if (equal_ignoring_case(name, "true") || equal_ignoring_case(name, "false")) {
        return "a truth value";
    }
    return nullptr;
}
