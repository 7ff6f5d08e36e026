// The one rule for what reaches a terminal, the quotes of check_weapons'
// reports and the display widths of dump_weapons' columns.
#include "display_width.h"
#include "escaped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks three functions against tables of expected results: `escaped_text` for whole strings,
// `quoted_text` for excerpts cut at 20 bytes, and `display_width` for single code points. The
// first two must let whole UTF-8 characters through while controls and broken sequences come out
// as visible escapes.
struct ShownCase {
    const char* label;
    std::string text;
    std::string shown;
};

TEST(EscapedText, PassesEveryCharacterWholeButControls)
{
    const std::vector<ShownCase> cases{
        {"ASCII", "Long sword", "Long sword"},
        {"Latin letters whose second byte lies in 0x80 to 0x9F",
         "\xc3\x89p\xc3\xa9"
         "e Stra\xc3\x9f"
         "e",
         "\xc3\x89p\xc3\xa9"
         "e Stra\xc3\x9f"
         "e"},
        {"Cyrillic", "\xd0\x9c\xd0\xb5\xd1\x87", "\xd0\x9c\xd0\xb5\xd1\x87"},
        {"CJK, ’ and €", "\xe5\x88\x80\xe2\x80\x99\xe2\x82\xac", "\xe5\x88\x80\xe2\x80\x99\xe2\x82\xac"},
        {"emoji", "\xf0\x9f\x97\xa1", "\xf0\x9f\x97\xa1"},
        {"no-break space",
         "1\xc2\xa0"
         "000",
         "1\xc2\xa0"
         "000"},
        {"C0 and DEL", "a\x1b[2Jb\x7f", R"(a\x1B[2Jb\x7F)"},
        {"C1 controls in UTF-8", "\xc2\x80\xc2\x9b\xc2\x9f", R"(\xC2\x80\xC2\x9B\xC2\x9F)"},
        {"lone bytes of a code page", "Rock\x92s \x80", R"(Rock\x92s \x80)"},
        {"a cut sequence", "ab\xe2\x82", R"(ab\xE2\x82)"},
        {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80", R"(\xC0\xAF\xED\xA0\x80)"},
        {"bidirectional controls", "\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f",
         std::string(R"(\u{202A}\u{202E}\u{2066}\u{2069})") + "\xe2\x80\x8f"},
    };
    for (const ShownCase& shown : cases) {
        EXPECT_EQ(escaped_text(shown.text.c_str()), shown.shown) << shown.label;
    }
}

// `inside` as a quote shows it, with "..." behind it.
std::string cut_quote(const std::string& inside)
{
    std::string quote = "\"";
    quote += inside;
    quote += "\"...";
    return quote;
}

TEST(EscapedText, QuotesCutBeforeAUtf8Character)
{
    // `cut` says that the text was already shortened before the call, so "..." is due even when
    // all 20 bytes are shown.
    auto quoted = [](const std::string& text, bool cut) {
        return quoted_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), cut);
    };
    EXPECT_EQ(quoted("Say \"hi\" \\", false), "\"Say \\\"hi\\\" \\\\\"");
    // 19 bytes of text, then a two-byte letter across the limit.
    EXPECT_EQ(quoted(std::string(19, 'a') + "\xc3\xa9z", false), cut_quote(std::string(19, 'a')));
    // Cut by the scan's excerpt: its last bytes start a character.
    EXPECT_EQ(quoted(std::string(17, 'a') + "\xe2\x82\xac", true), cut_quote(std::string(17, 'a') + "\xe2\x82\xac"));
    // E2 opens a three-byte character but only two bytes are there, so both go and 18 letters
    // remain. The whole character in the case before ends exactly at byte 20 and stays.
    EXPECT_EQ(quoted(std::string(18, 'a') + "\xe2\x82", true), cut_quote(std::string(18, 'a')));
    EXPECT_EQ(quoted(std::string(19, 'a') + "\xf0", true), cut_quote(std::string(19, 'a')));
    // A byte that starts no character stays, shown as a byte.
    EXPECT_EQ(quoted(std::string(19, 'a') + "\xff", true), cut_quote(std::string(19, 'a') + "\\xFF"));
    EXPECT_EQ(quoted(std::string(19, 'a') + "\xe0", true), cut_quote(std::string(19, 'a')));
}

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem)
{
    struct WidthCase {
        std::uint32_t code_point;
        int columns;
    };
    // Neighbours with different widths mark the edges: 0x115F takes 2 columns and 0x1160 takes 1.
    // Combining marks and joiners take none, and the unassigned 0x0378 counts as 1.
    const std::vector<WidthCase> cases{
        {'A', 1},     {0x00E9, 1},  {0x0416, 1}, {0x0300, 0}, {0x0489, 0},   {0x00AD, 1},  {0x200B, 0},
        {0x200D, 0},  {0xFE0F, 0},  {0x1100, 2}, {0x115F, 2}, {0x1160, 1},   {0x3000, 2},  {0x3099, 0},
        {0x4E00, 2},  {0x9FFF, 2},  {0xAC00, 2}, {0xD7A3, 2}, {0xFF10, 2},   {0xFF61, 1},  {0x1F5E1, 1},
        {0x1F600, 2}, {0x20000, 2}, {0x0378, 1}, {0x2694, 1}, {0x10FFFF, 1}, {0xE0001, 0},
    };
    for (const WidthCase& width : cases) {
        EXPECT_EQ(display_width(width.code_point), width.columns) << std::hex << width.code_point;
    }
}

} // namespace
