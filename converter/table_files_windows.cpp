/*
 * Opens the table and the output as binary streams, checking each once it is open and before
 * handing it over. The output is opened with its contents intact, compared with the table by file
 * identity, and emptied only if no match is found. A refused output is closed again and null
 * returned.
 */
#include "table_files.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// Volume serial number and file index together identify a file, so two different paths to one file
// still match.
bool same_file(int first, int second)
{
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    auto* first_handle = reinterpret_cast<HANDLE>(_get_osfhandle(first));
    auto* second_handle = reinterpret_cast<HANDLE>(_get_osfhandle(second));
    return GetFileInformationByHandle(first_handle, &a) != 0 && GetFileInformationByHandle(second_handle, &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

std::FILE* open_input(const char* path)
{
    std::FILE* table = std::fopen(path, "rb");
    if (table == nullptr) {
        return nullptr;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(table), &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        std::fclose(table);
        errno = EISDIR;
        return nullptr;
    }
    return table;
}

std::FILE* open_output(const char* path, std::FILE* table)
{
    // Opened without _O_TRUNC, so that nothing is emptied before the check.
    int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    bool usable = !same_file(descriptor, _fileno(table));
    // Only a file on disk has a length to empty; a device is written as it is.
    if (usable && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) == FILE_TYPE_DISK) {
        usable = _chsize_s(descriptor, 0) == 0;
    }
    std::FILE* output = usable ? _fdopen(descriptor, "wb") : nullptr;
    // Once _fdopen succeeds the stream owns the descriptor; until then it must be closed here.
    if (output == nullptr) {
        _close(descriptor);
    }
    return output;
}
