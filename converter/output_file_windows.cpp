#include "output_file.h"

#include "ending_signals.h"
#include "output_file_platform.h"
#include "weapon_record.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

// A dot keeps the new file out of the way while it is written.
constexpr const char* NEW_FILE_PREFIX = ".weapon.dat-";
constexpr int NEW_NAME_TRIES = 100;

// The length of the folder part of `path`, its last separator included.
std::size_t folder_length(const char* path)
{
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != 0; ++i) {
        if (path[i] == '\\' || path[i] == '/') {
            length = i + 1;
        }
    }
    return length;
}

// Sets `file` to the path that `handle` leads to, past any symbolic link,
// or to `fallback` when the system cannot tell.
void final_path(HANDLE handle, const char* fallback, char (&file)[OUTPUT_PATH_SIZE])
{
    DWORD length = GetFinalPathNameByHandleA(handle, file, sizeof file, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof file) {
        std::snprintf(file, sizeof file, "%s", fallback);
    }
}

// False when the identity of either file cannot be read: the check then
// fails closed, as if they were the same.
bool different_files(HANDLE a, HANDLE b, BY_HANDLE_FILE_INFORMATION& a_info)
{
    BY_HANDLE_FILE_INFORMATION b_info{};
    return GetFileInformationByHandle(a, &a_info) != 0 && GetFileInformationByHandle(b, &b_info) != 0 &&
           !(a_info.dwVolumeSerialNumber == b_info.dwVolumeSerialNumber &&
             a_info.nFileIndexHigh == b_info.nFileIndexHigh && a_info.nFileIndexLow == b_info.nFileIndexLow);
}

// The new file, shared for deletion so that the console handler can
// remove it while it is open. INVALID_HANDLE_VALUE when none can be made.
HANDLE create_new_file(OutputFile& output, DWORD attributes)
{
    for (int attempt = 0; attempt < NEW_NAME_TRIES; ++attempt) {
        auto folder = static_cast<int>(folder_length(output.file_path));
        if (std::snprintf(output.new_path, sizeof output.new_path, "%.*s%s%lu-%d", folder, output.file_path,
                          NEW_FILE_PREFIX, static_cast<unsigned long>(GetCurrentProcessId()),
                          attempt) >= static_cast<int>(sizeof output.new_path)) {
            break;
        }
        remove_if_ended(output.new_path);
        HANDLE file = CreateFileA(output.new_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    remove_if_ended(nullptr);
    return INVALID_HANDLE_VALUE;
}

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

} // namespace

bool open_output(const char* path, std::FILE* table, OutputFile& output)
{
    output.stream = nullptr;
    output.replacing = false;
    std::snprintf(output.file_path, sizeof output.file_path, "%s", path);

    // Opening the old file for writing tells whether the user may write it.
    HANDLE old_file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old_file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        HANDLE fresh = create_new_file(output, FILE_ATTRIBUTE_NORMAL);
        OldFileFacts facts{};
        facts.absent = true;
        facts.new_file = fresh != INVALID_HANDLE_VALUE ? NEW_FILE_MADE : NEW_FILE_FAILED;
        output.replacing = choose_output_way(facts) == OUTPUT_NEW_FILE;
        return output.replacing && open_stream(output, fresh);
    }

    BY_HANDLE_FILE_INFORMATION old_info{};
    auto* table_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(table)));
    if (!different_files(old_file, table_handle, old_info)) {
        CloseHandle(old_file);
        return false;
    }
    OldFileFacts facts{};
    facts.ordinary = GetFileType(old_file) == FILE_TYPE_DISK;
    facts.other_links = old_info.nNumberOfLinks > 1;
    facts.attributes_kept = true;
    if (choose_output_way(facts) == OUTPUT_NEW_FILE) {
        final_path(old_file, path, output.file_path);
        HANDLE fresh = create_new_file(output, old_info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        // Every failure is taken as a folder that takes no new file.
        facts.new_file = fresh != INVALID_HANDLE_VALUE ? NEW_FILE_MADE : NEW_FILE_NOT_ALLOWED;
        if (choose_output_way(facts) == OUTPUT_NEW_FILE) {
            CloseHandle(old_file);
            output.replacing = true;
            return open_stream(output, fresh);
        }
    }
    // In place. Only a file on disk has a length to empty.
    if (facts.ordinary && SetEndOfFile(old_file) == 0) {
        CloseHandle(old_file);
        return false;
    }
    return open_stream(output, old_file);
}

Placement put_new_file_in_place(OutputFile& output)
{
    int closed = std::fclose(output.stream);
    output.stream = nullptr;
    bool placed = closed == 0 && MoveFileExA(output.new_path, output.file_path, MOVEFILE_REPLACE_EXISTING) != 0;
    return placed ? NEW_FILE_PLACED : NEW_FILE_NOT_PLACED;
}

bool finish_in_place(std::FILE* stream)
{
    return std::fclose(stream) == 0;
}

void remove_new_file(OutputFile& output)
{
    DeleteFileA(output.new_path);
}

bool cut_to_whole_records(std::FILE* stream)
{
    auto* file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &size) == 0) {
        return false;
    }
    size.QuadPart -= size.QuadPart % static_cast<LONGLONG>(RECORD_SIZE);
    return SetFilePointerEx(file, size, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}
