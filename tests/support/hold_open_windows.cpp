// hold_open SHARING FILE PROGRAM: holds FILE open for reading while
// PROGRAM, from this program's folder, runs with the same standard
// handles, as a game holds its data while a tool runs; ends with the
// program's status. SHARING is "none" or "read-write", the sharing the
// holder allows others. For the end-to-end tests of the Windows build,
// which run it under Wine.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

constexpr int USAGE_ERROR = 125;
constexpr int CANNOT_HOLD = 126;
constexpr int CANNOT_START = 127;

std::wstring widened(const char* ascii)
{
    return {ascii, ascii + std::strlen(ascii)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return USAGE_ERROR;
    }
    DWORD sharing = std::strcmp(argv[1], "read-write") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE held = CreateFileW(widened(argv[2]).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return CANNOT_HOLD;
    }
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + widened(argv[3]);
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return CANNOT_START;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(held);
    return static_cast<int>(status);
}
