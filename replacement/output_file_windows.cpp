#include "output_file.h"

#include "ending_signals.h"
#include "ending_signals_windows.h"
#include "output_file_platform.h"
#include "wide_path.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

// Named for the file it replaces, after a dot, and for this process, so
// that runs in the same folder do not meet.
constexpr int NEW_NAME_TRIES = 100;

// The C library gives a stream's handle as an integer.
HANDLE handle_of(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); // NOLINT(performance-no-int-to-ptr)
}

// The length of the folder part of `path`, its last separator included.
std::size_t folder_length(const wchar_t* path)
{
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != 0; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            length = i + 1;
        }
    }
    return length;
}

// Sets `file` to the path that `handle` leads to, past any symbolic link,
// or leaves it as the name given, relative to the current folder, when
// the system cannot tell or the path does not fit.
void final_path(HANDLE handle, wchar_t (&file)[OUTPUT_PATH_SIZE])
{
    wchar_t found[OUTPUT_PATH_SIZE];
    DWORD length = GetFinalPathNameByHandleW(handle, found, OUTPUT_PATH_SIZE, FILE_NAME_NORMALIZED);
    if (length != 0 && length < OUTPUT_PATH_SIZE) {
        std::wmemcpy(file, found, length + 1);
    }
}

// False when the identity of either file cannot be read: the check then
// fails closed, as if they were the same. A `b` that is no file on disk
// (a pipe), or no file at all, has no identity to read and is no weapon.dat.
bool different_files(HANDLE a, HANDLE b, BY_HANDLE_FILE_INFORMATION& a_info)
{
    BY_HANDLE_FILE_INFORMATION b_info{};
    if (GetFileInformationByHandle(a, &a_info) == 0) {
        return false;
    }
    if (b == nullptr || GetFileType(b) == FILE_TYPE_PIPE) {
        return true;
    }
    return GetFileInformationByHandle(b, &b_info) != 0 &&
           !(a_info.dwVolumeSerialNumber == b_info.dwVolumeSerialNumber &&
             a_info.nFileIndexHigh == b_info.nFileIndexHigh && a_info.nFileIndexLow == b_info.nFileIndexLow);
}

// Whether `path` is the file that `table` reads, which this program has
// opened without sharing it for deletion. Asking for no access, the look
// meets no other program's sharing.
bool is_table(const wchar_t* path, std::FILE* table)
{
    HANDLE look = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool same = table != nullptr && !different_files(look, handle_of(table), info);
    CloseHandle(look);
    return same;
}

bool mark_for_deletion(HANDLE file, bool marked)
{
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(marked ? TRUE : FALSE)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The new file, marked for deletion from the start: if the process is
// ended in any way, Task Manager's included, the system removes it as it
// closes the process's handles. A mark, unlike FILE_FLAG_DELETE_ON_CLOSE,
// can be cleared again once the file is whole. Shared for deletion, so
// that the console handler can remove it by name while it is open.
// INVALID_HANDLE_VALUE when none can be made; `attempt` tells how it went.
HANDLE create_new_file(OutputFile& output, DWORD attributes, NewFileAttempt& attempt)
{
    attempt = NEW_FILE_FAILED;
    for (int tries = 0; tries < NEW_NAME_TRIES; ++tries) {
        auto folder = static_cast<int>(folder_length(output.file_path));
        int length = std::swprintf(output.new_path, OUTPUT_PATH_SIZE, L"%.*ls.%ls-%lu-%d", folder, output.file_path,
                                   output.file_path + folder, static_cast<unsigned long>(GetCurrentProcessId()), tries);
        // Longer than its folder's path, the new file's may pass MAX_PATH
        // where weapon.dat's does not.
        std::wstring opened = length < 0 ? std::wstring() : long_path_form(output.new_path);
        if (opened.empty() || opened.size() >= OUTPUT_PATH_SIZE) {
            break;
        }
        std::wmemcpy(output.new_path, opened.c_str(), opened.size() + 1);
        register_removal_on_end(output.new_path);
        HANDLE file = CreateFileW(output.new_path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (mark_for_deletion(file, true)) {
                attempt = NEW_FILE_MADE;
                return file;
            }
            CloseHandle(file);
            DeleteFileW(output.new_path);
            break;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
            attempt = NEW_FILE_NOT_ALLOWED; // no right to add a file to the folder, or a read-only disk
            break;
        }
        if (error != ERROR_FILE_EXISTS) {
            break;
        }
    }
    register_removal_on_end(nullptr);
    return INVALID_HANDLE_VALUE;
}

// The stream writes through a handle of its own, so that closing it
// leaves `file` open.
bool open_stream(OutputFile& output, HANDLE file)
{
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return false;
    }
    output.stream = _fdopen(descriptor, "wb");
    if (output.stream == nullptr) {
        _close(descriptor);
        return false;
    }
    std::setvbuf(output.stream, nullptr, _IONBF, 0);
    return true;
}

bool open_new_stream(OutputFile& output, HANDLE fresh)
{
    HANDLE process = GetCurrentProcess();
    HANDLE for_stream = INVALID_HANDLE_VALUE;
    output.new_file = fresh;
    output.replacing = true;
    if (DuplicateHandle(process, fresh, process, &for_stream, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0 ||
        !open_stream(output, for_stream)) {
        remove_new_file(output);
        register_removal_on_end(nullptr);
        output.replacing = false;
        return false;
    }
    return true;
}

// FileRenameInfoEx and FILE_RENAME_INFO's Flags, as Windows 10 1607 has
// them; MinGW's headers give them only to a build for a later Windows.
constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_FLAGS = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;

// Renames the file open as `file` to `target`, replacing what is there.
// With POSIX semantics where the system has them, the old file's name
// goes at once even while another program has it open with delete
// sharing; elsewhere (Windows before 10 1607, other file systems than
// NTFS, Wine) the plain rename that replaces.
bool rename_over(HANDLE file, const wchar_t* target)
{
    alignas(FILE_RENAME_INFO) unsigned char bytes[sizeof(FILE_RENAME_INFO) + OUTPUT_PATH_SIZE * sizeof(wchar_t)] = {};
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(bytes);
    std::size_t length = std::wcslen(target);
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::wmemcpy(rename->FileName, target, length + 1);
    auto size = static_cast<DWORD>(offsetof(FILE_RENAME_INFO, FileName) + (length + 1) * sizeof(wchar_t));
    // Flags takes the place of ReplaceIfExists, at the start of the structure.
    std::memcpy(bytes, &RENAME_FLAGS, sizeof RENAME_FLAGS);
    if (SetFileInformationByHandle(file, FILE_RENAME_INFO_EX, rename, size) != 0) {
        return true;
    }
    std::memset(bytes, 0, sizeof RENAME_FLAGS);
    rename->ReplaceIfExists = TRUE;
    return SetFileInformationByHandle(file, FileRenameInfo, rename, size) != 0;
}

void close_handle(void*& handle)
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

} // namespace

namespace {

bool open_output_by(const char* path, std::FILE* table, std::size_t whole_unit, OutputFile& output, bool new_file_only)
{
    output.whole_unit = whole_unit;
    output.stream = nullptr;
    output.replacing = false;
    output.fresh = false;
    output.refusal = OPEN_NOT_REFUSED;
    output.new_file = nullptr;
    output.old_file = nullptr;
    std::wstring given = wide_path_from_utf8(path);
    if (given.size() >= OUTPUT_PATH_SIZE) {
        return false;
    }
    std::wmemcpy(output.file_path, given.c_str(), given.size() + 1);

    // Opening the old file for writing tells whether the user may write
    // it; asking for DELETE too, and sharing everything, tells at once
    // whether another program (the game) holds it in a way that would
    // make the move fail at the end. Held until the move, it keeps such a
    // program from taking it in the meantime.
    HANDLE old_file =
        CreateFileW(output.file_path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old_file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION && !is_table(output.file_path, table)) {
            output.refusal = OPEN_REFUSED_HELD_BY_ANOTHER_PROGRAM;
        }
        if (error != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        output.fresh = true;
        OldFileFacts facts{};
        facts.absent = true;
        HANDLE fresh = create_new_file(output, FILE_ATTRIBUTE_NORMAL, facts.new_file);
        return choose_output_way(facts) == OUTPUT_NEW_FILE && open_new_stream(output, fresh);
    }

    BY_HANDLE_FILE_INFORMATION old_info{};
    HANDLE table_handle = table != nullptr ? handle_of(table) : nullptr;
    if (!different_files(old_file, table_handle, old_info)) {
        CloseHandle(old_file);
        return false;
    }
    OldFileFacts facts{};
    facts.ordinary = GetFileType(old_file) == FILE_TYPE_DISK;
    facts.other_links = old_info.nNumberOfLinks > 1;
    facts.attributes_kept = true; // the attributes are given as the file is made
    OutputWay way = choose_output_way(facts);
    if (way == OUTPUT_NEW_FILE) {
        final_path(old_file, output.file_path);
        HANDLE fresh = create_new_file(output, old_info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY, facts.new_file);
        way = choose_output_way(facts);
        if (way == OUTPUT_NEW_FILE) {
            output.old_file = old_file;
            return open_new_stream(output, fresh);
        }
    }
    if (way == OUTPUT_REFUSED || new_file_only) {
        CloseHandle(old_file);
        return false;
    }
    // In place. Only a file on disk has a length to empty, and only once
    // nothing else can fail before the records are written.
    if (!open_stream(output, old_file)) {
        return false;
    }
    if (facts.ordinary && SetEndOfFile(old_file) == 0) {
        std::fclose(output.stream);
        output.stream = nullptr;
        return false;
    }
    return true;
}

} // namespace

bool open_output(const char* path, std::FILE* table, std::size_t whole_unit, OutputFile& output)
{
    return open_output_by(path, table, whole_unit, output, false);
}

bool open_new_output(const char* path, std::size_t whole_unit, OutputFile& output)
{
    return open_output_by(path, nullptr, whole_unit, output, true);
}

// Windows refuses to rename a file whose deletion is pending, so the order
// is what makes the swap right: the last write, the data to the disk,
// then the mark cleared, then the rename, and the mark set again if the
// rename fails. The mark and the rename are made on the one handle that
// has held the file since it was made, with nothing closed or opened
// between them, so that only the instant between the two calls can leave
// the new file behind. Wine renames a file whose deletion is pending and
// lets a handle write after marking, so no test under Wine can show a
// wrong order: keep this one exactly.
Placement put_new_file_in_place(OutputFile& output)
{
    // The stream's own handle; the file stays open, and marked, on new_file.
    int closed = std::fclose(output.stream);
    output.stream = nullptr;
    bool placed = closed == 0 && FlushFileBuffers(output.new_file) != 0;
    // Held until now; a target still open would refuse the rename.
    close_handle(output.old_file);
    if (placed) {
        hold_ending_events();
        placed = mark_for_deletion(output.new_file, false) && rename_over(output.new_file, output.file_path);
        if (!placed) {
            mark_for_deletion(output.new_file, true);
        }
        release_ending_events(placed);
    }
    if (!placed) {
        remove_new_file(output);
        return NEW_FILE_NOT_PLACED;
    }
    close_handle(output.new_file);
    return NEW_FILE_PLACED;
}

bool finish_in_place(std::FILE* stream)
{
    HANDLE file = handle_of(stream);
    bool synced = GetFileType(file) != FILE_TYPE_DISK || FlushFileBuffers(file) != 0;
    return std::fclose(stream) == 0 && synced;
}

void remove_new_file(OutputFile& output)
{
    if (output.new_file != nullptr && !mark_for_deletion(output.new_file, true)) {
        DeleteFileW(output.new_path);
    }
    close_handle(output.new_file);
    close_handle(output.old_file);
}

bool cut_to_whole_units(std::FILE* stream, std::size_t unit)
{
    HANDLE file = handle_of(stream);
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &size) == 0) {
        return false;
    }
    size.QuadPart -= size.QuadPart % static_cast<LONGLONG>(unit);
    return SetFilePointerEx(file, size, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}
