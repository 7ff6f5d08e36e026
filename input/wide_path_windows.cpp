/*
 * Converts names through single code points: one side decodes UTF-16 units or UTF-8 bytes, the
 * other appends the code point in the other encoding. Unpaired surrogates are let through both
 * ways, which a strict converter would refuse. wide_path_from_utf8 converts first and then hands
 * the result to long_path_form, which asks Windows for the full path and adds a prefix only when
 * that path is too long.
 */
#include "wide_path.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t FIRST_SURROGATE = 0xD800;
constexpr char32_t FIRST_LOW_SURROGATE = 0xDC00;
constexpr char32_t LAST_SURROGATE = 0xDFFF;
constexpr char32_t FIRST_SUPPLEMENTARY = 0x10000;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < FIRST_SUPPLEMENTARY) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

void append_utf16(std::wstring& out, char32_t code_point)
{
    // A surrogate code point also goes out as a single unit here, which restores an unpaired one.
    if (code_point < FIRST_SUPPLEMENTARY) {
        out += static_cast<wchar_t>(code_point);
        return;
    }
    // The 20 bits above 0x10000 are split in two halves: U+1F600 gives the offset 0xF600, and so
    // D83D DE00.
    char32_t offset = code_point - FIRST_SUPPLEMENTARY;
    out += static_cast<wchar_t>(FIRST_SURROGATE + (offset >> 10));
    out += static_cast<wchar_t>(FIRST_LOW_SURROGATE + (offset & 0x3FF));
}

} // namespace

std::string utf8_from_wide(const wchar_t* text)
{
    std::string out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        auto unit = static_cast<char32_t>(text[i]);
        // At the last unit this reads the terminating null, which is no low surrogate, so a high
        // surrogate at the end counts as unpaired.
        auto next = static_cast<char32_t>(text[i + 1]);
        if (unit >= FIRST_SURROGATE && unit < FIRST_LOW_SURROGATE && next >= FIRST_LOW_SURROGATE &&
            next <= LAST_SURROGATE) {
            out.reserve(out.size() + 4);
            append_utf8(out, FIRST_SUPPLEMENTARY + ((unit - FIRST_SURROGATE) << 10) + (next - FIRST_LOW_SURROGATE));
            ++i;
        } else {
            append_utf8(out, unit); // an unpaired surrogate too: WTF-8
        }
    }
    return out;
}

// Reads the first byte before it looks at `length`, so `length` must be at least 1.
std::size_t wtf8_sequence_length(const unsigned char* bytes, std::size_t length, char32_t* code_point)
{
    unsigned char lead = bytes[0];
    std::size_t size = 0;
    char32_t value = 0;
    char32_t smallest = 0; // below it the form is overlong
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        value = lead & 0x1FU;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        value = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        value = lead & 0x07U;
        smallest = FIRST_SUPPLEMENTARY;
    } else {
        return 0;
    }
    if (length < size) {
        return 0;
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (!is_continuation(bytes[i])) {
            return 0;
        }
        value = (value << 6) | (bytes[i] & 0x3FU);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000,
    // past the last code point. ED A0 80 passes as the surrogate D800, as WTF-8 needs.
    if (value < smallest || value > LAST_CODE_POINT) {
        return 0;
    }
    *code_point = value;
    return size;
}

std::wstring wide_from_utf8(const char* bytes, std::size_t length)
{
    std::wstring out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(length);
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    while (at < length) {
        char32_t code_point = 0;
        std::size_t size = wtf8_sequence_length(text + at, length - at, &code_point);
        if (size == 0) {
            append_utf16(out, REPLACEMENT_CHARACTER);
            // Only one byte is skipped, so a valid byte after a broken sequence isn't lost: E2 82
            // 41 gives two replacement characters and then "A".
            ++at;
            continue;
        }
        append_utf16(out, code_point);
        at += size;
    }
    return out;
}

std::wstring wide_from_utf8(const char* text)
{
    return wide_from_utf8(text, std::strlen(text));
}

std::wstring long_path_form(const std::wstring& path)
{
    const std::wstring verbatim = L"\\\\?\\";
    const std::wstring device = L"\\\\.\\";
    if (path.compare(0, verbatim.size(), verbatim) == 0 || path.compare(0, device.size(), device) == 0) {
        return path;
    }
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // The size counts the terminating null, as MAX_PATH does.
    if (size <= MAX_PATH) {
        return path;
    }
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // On success the length leaves out the null and is below `size`. It can be larger if the
    // current folder changed between the two calls.
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    const std::wstring share = L"\\\\";
    if (full.compare(0, share.size(), share) == 0) {
        // The share's two leading backslashes give way to the prefix: \\server\share\f becomes
        // \\?\UNC\server\share\f.
        return verbatim + L"UNC\\" + full.substr(share.size());
    }
    // Windows doesn't resolve "." or ".." or a relative name behind this prefix, so it must go
    // before the full path, not the one given.
    return verbatim + full;
}

std::wstring wide_path_from_utf8(const char* path)
{
    return long_path_form(wide_from_utf8(path));
}
