/*
 * Opens a file through the platform's open_bytes, then closes it again if unreadable_because gives
 * a reason not to read it.
 */
#include "input_file.h"

#include "input_file_platform.h"

#include <cerrno>

std::FILE* open_input(const char* path, OpenRefusal& refusal)
{
    std::FILE* file = open_bytes(path, refusal);
    if (file == nullptr) {
        return nullptr;
    }
    int error = unreadable_because(file);
    if (error != 0) {
        // fclose may change errno, so the reason is set after it.
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}
