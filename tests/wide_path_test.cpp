// Names between UTF-16 and UTF-8 on Windows: every UTF-16 name comes back
// exactly as it was, an unpaired surrogate too; a path too long for
// MAX_PATH is opened as a \\?\ path.
#include "wide_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* label;
    std::wstring wide;
    std::string utf8;
};

TEST(WidePath, NamesComeBackAsTheyWere)
{
    // An unpaired surrogate takes the three-byte form that strict UTF-8 forbids: 0xD800 becomes ED
    // A0 80. A proper pair is joined first: D83D DDE1 is U+1F5E1, four bytes.
    const std::vector<NameCase> cases{
        {"ASCII", L"w.txt", "w.txt"},
        {"Cyrillic", L"\x043E\x0440\x0443\x0436\x0438\x0435", "\xD0\xBE\xD1\x80\xD1\x83\xD0\xB6\xD0\xB8\xD0\xB5"},
        {"Chinese", L"\x6B66\x5668", "\xE6\xAD\xA6\xE5\x99\xA8"},
        {"emoji, a surrogate pair", L"\xD83D\xDDE1 mod", "\xF0\x9F\x97\xA1 mod"},
        {"lone high surrogate", L"a\xD800z", "a\xED\xA0\x80z"},
        {"lone low surrogate", L"\xDC00", "\xED\xB0\x80"},
        {"low before high", L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        {"last code point", L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const NameCase& name : cases) {
        EXPECT_EQ(utf8_from_wide(name.wide.c_str()), name.utf8) << name.label;
        EXPECT_TRUE(wide_from_utf8(name.utf8.c_str()) == name.wide) << name.label;
    }
}

TEST(WidePath, BytesThatAreNoUtf8BecomeReplacementCharacters)
{
    // These cases run from bytes to UTF-16 only, since a replacement character no longer tells
    // which byte it stood for. Each undecodable byte here gives its own U+FFFD: E6 AD lacks a
    // third byte and gives two, F4 90 80 80 gives four.
    const std::vector<NameCase> cases{
        {"a lone continuation byte", L"a\xFFFDz", "a\x80z"},
        {"a Windows-1252 letter", L"caf\xFFFD", "caf\xE9"},
        {"a sequence cut short", L"\xFFFD\xFFFD", "\xE6\xAD"},
        {"an overlong form", L"\xFFFD\xFFFD", "\xC0\xAF"},
        {"past U+10FFFF", L"\xFFFD\xFFFD\xFFFD\xFFFD", "\xF4\x90\x80\x80"},
    };
    for (const NameCase& name : cases) {
        EXPECT_TRUE(wide_from_utf8(name.utf8.c_str()) == name.wide) << name.label;
    }
}

struct PathCase {
    const char* label;
    std::wstring path;
    std::wstring opened;
};

TEST(WidePath, PathLongerThanMaxPathIsOpenedAsAVerbatimPath)
{
    // MAX_PATH counts the terminating null: 259 units fit, 260 do not.
    const std::wstring fits = L"C:\\" + std::wstring(MAX_PATH - 1 - 3, L'a');
    const std::wstring too_long = fits + L"b";
    // 310 units in all, while each folder name stays at 150, below the usual limit of 255 for a
    // single name.
    const std::wstring deep = L"C:\\" + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e') + L"\\w.txt";
    const std::vector<PathCase> cases{
        {"a short name", L"w.txt", L"w.txt"},
        {"a full path that just fits", fits, fits},
        {"one unit longer", too_long, L"\\\\?\\" + too_long},
        {"forward slashes and a .. made full", L"C:/x/../" + deep.substr(3), L"\\\\?\\" + deep},
        {"a share", L"\\\\server\\share\\" + deep.substr(3), L"\\\\?\\UNC\\server\\share\\" + deep.substr(3)},
        {"a verbatim path already", L"\\\\?\\" + deep, L"\\\\?\\" + deep},
    };
    for (const PathCase& path : cases) {
        EXPECT_TRUE(long_path_form(path.path) == path.opened) << path.label;
    }
}

TEST(WidePath, LongNameInTheCurrentFolderIsMadeFull)
{
    const std::string name(MAX_PATH, 'n');
    std::wstring opened = wide_path_from_utf8(name.c_str());
    wchar_t current[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    ASSERT_GT(length, 0U);
    // On success the returned length leaves out the terminating null, so it is exactly the number
    // of units to copy.
    std::wstring folder(current, length);
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    EXPECT_TRUE(opened == L"\\\\?\\" + folder + std::wstring(name.begin(), name.end()));
}

} // namespace
