// File names between the programs' UTF-8 and Windows' UTF-16, and the
// form in which Windows opens a long one. Windows only. The console
// writer turns its text with the same conversion, since the names it
// shows are kept so.
//
// A Windows name is any sequence of 16-bit units, paired surrogates or
// not. Inside the programs a name is bytes: UTF-8, with an unpaired
// surrogate written as the three bytes UTF-8 would give its code point
// (WTF-8), so that every name comes back exactly as it was given.
#pragma once

#include <cstddef>
#include <string>

// Each unit's code point in UTF-8; an unpaired surrogate as WTF-8.
std::string utf8_from_wide(const wchar_t* text);

// The UTF-16 of the UTF-8 or WTF-8 in `bytes`. A byte that starts no
// sequence, or one cut short, becomes U+FFFD.
std::wstring wide_from_utf8(const char* bytes, std::size_t length);
std::wstring wide_from_utf8(const char* text);

// The length of the UTF-8 or WTF-8 sequence at the start of `bytes` (1 to
// 4), or 0 when the byte there starts none or the sequence is cut short.
// `*code_point` gets what it encodes.
std::size_t wtf8_sequence_length(const unsigned char* bytes, std::size_t length, char32_t* code_point);

// `path` as Windows opens it at any length: as it is while its full path
// fits in MAX_PATH, else that full path as a \\?\ path (\\?\UNC for a
// share), which the file calls take up to 32767 units long whether or
// not long paths are enabled. As it is, too, when it is a verbatim or a
// device path already, or when the system cannot make it full.
std::wstring long_path_form(const std::wstring& path);

// The UTF-16 name by which `path`, UTF-8 or WTF-8, is opened:
// long_path_form of its wide_from_utf8.
std::wstring wide_path_from_utf8(const char* path);
