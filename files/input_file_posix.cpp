/*
 * Opens byte streams for reading and turns down directories, which fopen alone can accept here.
 */
#include "input_file.h"

#include <cerrno>
#include <sys/stat.h>

std::FILE* open_input(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    struct stat status {};
    int error = 0;
    if (fstat(fileno(file), &status) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    }
    if (error != 0) {
        std::fclose(file);
        // Set after fclose, which may change errno itself.
        errno = error;
        return nullptr;
    }
    return file;
}

std::FILE* open_standard_input()
{
    struct stat status {};
    // fstat fails when the descriptor behind stdin is not open.
    return fstat(fileno(stdin), &status) == 0 ? stdin : nullptr;
}
