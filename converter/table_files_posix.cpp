#include "table_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t NEW_FILE_MODE = 0666; // narrowed by the user's umask

} // namespace

std::FILE* open_input(const char* path)
{
    std::FILE* table = std::fopen(path, "rb");
    if (table == nullptr) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(table), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(table);
        errno = EISDIR;
        return nullptr;
    }
    return table;
}

std::FILE* open_output(const char* path, std::FILE* table)
{
    // Opened without O_TRUNC, so that nothing is emptied before the check.
    int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat output_status {};
    struct stat table_status {};
    bool usable = fstat(descriptor, &output_status) == 0 && fstat(fileno(table), &table_status) == 0 &&
                  !(output_status.st_dev == table_status.st_dev && output_status.st_ino == table_status.st_ino);
    // Only an ordinary file has a length to empty; a device is written as it is.
    if (usable && S_ISREG(output_status.st_mode)) {
        usable = ftruncate(descriptor, 0) == 0;
    }
    std::FILE* output = usable ? fdopen(descriptor, "wb") : nullptr;
    if (output == nullptr) {
        close(descriptor);
    }
    return output;
}
