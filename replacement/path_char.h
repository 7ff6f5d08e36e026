// The character of a file name as the platform's file calls take it:
// UTF-16 units on Windows, whose W calls reach every name; bytes elsewhere.
#pragma once

#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
