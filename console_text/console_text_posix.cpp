/*
 * Writes lines through stdio as plain bytes; routing and holding the window do nothing here, so
 * callers need no platform test.
 */
#include "console_text.h"

#include <unistd.h>

bool write_line(std::FILE* stream, const char* text)
{
    return std::fputs(text, stream) != EOF && std::fputc('\n', stream) != EOF;
}

void route_to_console() {}

bool end_console_route(bool* shown)
{
    *shown = false;
    return true;
}

bool shows_on_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

void hold_own_console_window() {}
