#include "input_file.h"
#include "input_file_platform.h"
#include "wide_path.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

namespace {

// Whether the program runs in the Windows folder: where Wine starts a
// program whose folder's path is too long to be a current folder without
// long paths (MAX_PATH), in place of that folder.
bool in_windows_folder()
{
    wchar_t current[MAX_PATH + 1];
    wchar_t windows[MAX_PATH + 1];
    DWORD current_length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    UINT windows_length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (current_length == 0 || current_length > MAX_PATH || windows_length == 0 || windows_length > MAX_PATH) {
        return false;
    }
    // Either may end in a separator.
    while (current_length > 0 && current[current_length - 1] == L'\\') {
        current[--current_length] = 0;
    }
    while (windows_length > 0 && windows[windows_length - 1] == L'\\') {
        windows[--windows_length] = 0;
    }
    return CompareStringOrdinal(current, -1, windows, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

std::FILE* open_bytes(const char* path, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
    std::wstring name = wide_path_from_utf8(path);
    std::FILE* file = _wfopen(name.c_str(), L"rb");
    // A name of the run's own folder missing there because the run is not
    // in its folder at all.
    bool own_folder = name.find_first_of(L"\\/:") == std::wstring::npos;
    if (file == nullptr && errno == ENOENT && own_folder && in_windows_folder()) {
        refusal = OPEN_REFUSED_FOLDER_PATH_TOO_LONG;
    }
    return file;
}

int unreadable_because(std::FILE* file)
{
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) {
        return errno;
    }
    return (status.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : 0;
}

std::FILE* open_standard_input()
{
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
        return nullptr;
    }
    return stdin;
}
