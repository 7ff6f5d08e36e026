#include "console_text.h"

#include "whole_characters.h"
#include "wide_path.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

constexpr const char* CLOSE_PROMPT = "Press any key to close this window";
constexpr const wchar_t* CONSOLE_LINE_END = L"\r\n";
// WriteConsoleW's buffer is shared with the console host; older hosts
// refuse much more than this in one call.
constexpr std::size_t CONSOLE_WRITE_UNITS = 8192;
constexpr DWORD ROUTE_BLOCK_SIZE = 4096;
constexpr int FIRST_ROUTED = 1; // standard output
constexpr int LAST_ROUTED = 2;  // standard error

// The C library gives a descriptor's handle as an integer.
HANDLE handle_of(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); // NOLINT(performance-no-int-to-ptr)
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Writes all of `text`: WriteConsoleW may take fewer units than given.
bool write_wide(HANDLE console, const std::wstring& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto count = static_cast<DWORD>(std::min(text.size() - at, CONSOLE_WRITE_UNITS));
        DWORD written = 0;
        if (WriteConsoleW(console, text.data() + at, count, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        at += written;
    }
    return true;
}

// Standard output and standard error, where they were the console, write
// into a pipe that a thread of ours empties onto the console.
struct ConsoleRoute {
    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE pipe = nullptr; // the reading end
    HANDLE thread = nullptr;
    int saved[LAST_ROUTED + 1] = {-1, -1, -1}; // the console's descriptors, put back at the end
    volatile LONG shown = 0;
    volatile LONG failed = 0;
};

ConsoleRoute route;

void show_routed(const char* bytes, std::size_t length)
{
    route.shown = 1;
    if (!write_wide(route.console, wide_from_utf8(bytes, length))) {
        route.failed = 1; // the rest is still read, so that no writer waits
    }
}

DWORD WINAPI carry_route(void* /*unused*/)
{
    char bytes[ROUTE_BLOCK_SIZE + LONGEST_SEQUENCE];
    std::size_t kept = 0;
    DWORD count = 0;
    // Ends when the last writing end has closed.
    while (ReadFile(route.pipe, bytes + kept, ROUTE_BLOCK_SIZE, &count, nullptr) != 0 && count > 0) {
        std::size_t length = kept + count;
        std::size_t whole = whole_characters_length(bytes, length);
        if (whole > 0) {
            show_routed(bytes, whole);
        }
        kept = length - whole;
        std::memmove(bytes, bytes + whole, kept);
    }
    if (kept > 0) {
        show_routed(bytes, kept);
    }
    return 0;
}

constexpr WORD CTRL_C_SCAN_CODE = 0x2E; // the C key's
constexpr wchar_t CTRL_C_CHARACTER = 0x03;

BOOL WINAPI ctrl_c_as_key(DWORD event)
{
    if (event != CTRL_C_EVENT) {
        return FALSE;
    }
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = TRUE;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = 'C';
    key.wVirtualScanCode = CTRL_C_SCAN_CODE;
    key.uChar.UnicodeChar = CTRL_C_CHARACTER;
    key.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &written);
    return TRUE;
}

} // namespace

void take_ctrl_c_as_key(bool taking)
{
    SetConsoleCtrlHandler(ctrl_c_as_key, taking ? TRUE : FALSE);
}

bool is_modifier_key(unsigned short virtual_key)
{
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

bool write_line(std::FILE* stream, const char* text)
{
    HANDLE console = handle_of(_fileno(stream));
    if (!is_console(console)) {
        return std::fputs(text, stream) != EOF && std::fputc('\n', stream) != EOF;
    }
    return std::fflush(stream) == 0 && write_wide(console, wide_from_utf8(text) + CONSOLE_LINE_END);
}

void route_to_console()
{
    bool to_console[LAST_ROUTED + 1] = {};
    HANDLE process = GetCurrentProcess();
    for (int descriptor = FIRST_ROUTED; descriptor <= LAST_ROUTED; ++descriptor) {
        to_console[descriptor] = is_console(handle_of(descriptor));
        // A handle of the route's own: the descriptors' handles are closed
        // as they are replaced.
        if (to_console[descriptor] && route.console == INVALID_HANDLE_VALUE &&
            DuplicateHandle(process, handle_of(descriptor), process, &route.console, 0, FALSE, DUPLICATE_SAME_ACCESS) ==
                0) {
            return;
        }
    }
    HANDLE writing = nullptr;
    if (route.console == INVALID_HANDLE_VALUE) {
        return;
    }
    if (CreatePipe(&route.pipe, &writing, nullptr, 0) == 0) {
        CloseHandle(route.console);
        route.console = INVALID_HANDLE_VALUE;
        return;
    }
    // Text mode, as the console's descriptors had: line ends become \r\n.
    int pipe_descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_TEXT);
    route.thread = pipe_descriptor < 0 ? nullptr : CreateThread(nullptr, 0, carry_route, nullptr, 0, nullptr);
    if (route.thread == nullptr) {
        if (pipe_descriptor >= 0) {
            _close(pipe_descriptor);
        } else {
            CloseHandle(writing);
        }
        CloseHandle(route.pipe);
        CloseHandle(route.console);
        route.console = INVALID_HANDLE_VALUE;
        return;
    }
    for (int descriptor = FIRST_ROUTED; descriptor <= LAST_ROUTED; ++descriptor) {
        if (to_console[descriptor]) {
            route.saved[descriptor] = _dup(descriptor);
            if (route.saved[descriptor] >= 0 && _dup2(pipe_descriptor, descriptor) != 0) {
                _close(route.saved[descriptor]);
                route.saved[descriptor] = -1;
            }
        }
    }
    _close(pipe_descriptor);
    // Each write goes into the route as it is made, so that standard
    // output and standard error reach the console in the order written.
    if (route.saved[FIRST_ROUTED] >= 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

bool end_console_route(bool* shown)
{
    *shown = false;
    if (route.thread == nullptr) {
        return true;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    for (int descriptor = FIRST_ROUTED; descriptor <= LAST_ROUTED; ++descriptor) {
        if (route.saved[descriptor] >= 0) {
            _dup2(route.saved[descriptor], descriptor);
            _close(route.saved[descriptor]);
            route.saved[descriptor] = -1;
        }
    }
    WaitForSingleObject(route.thread, INFINITE);
    CloseHandle(route.thread);
    CloseHandle(route.pipe);
    CloseHandle(route.console);
    route.thread = nullptr;
    route.console = INVALID_HANDLE_VALUE;
    *shown = route.shown != 0;
    return route.failed == 0;
}

bool shows_on_terminal(std::FILE* stream)
{
    int descriptor = _fileno(stream);
    bool routed = descriptor >= FIRST_ROUTED && descriptor <= LAST_ROUTED && route.saved[descriptor] >= 0;
    return routed || is_console(handle_of(descriptor));
}

void hold_own_console_window()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD processes[2] = {};
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    // Started from a console that stays, a pipe or a redirection, or with
    // no console at all, the program ends at once.
    if (GetConsoleProcessList(processes, 2) != 1 || GetConsoleMode(input, &input_mode) == 0 ||
        GetConsoleMode(output, &output_mode) == 0 ||
        !write_wide(output, wide_from_utf8(CLOSE_PROMPT) + CONSOLE_LINE_END)) {
        return;
    }
    SetConsoleMode(input,
                   input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    take_ctrl_c_as_key(true);
    // Keys pressed during the run would close the window unseen.
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(input, &record, 1, &count) == 0 || count == 0) {
            break;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && key.bKeyDown != 0 && !is_modifier_key(key.wVirtualKeyCode)) {
            break;
        }
    }
    FlushConsoleInputBuffer(input);
    take_ctrl_c_as_key(false);
    SetConsoleMode(input, input_mode);
}
