#include "input_file.h"
#include "input_file_platform.h"

#include <cerrno>
#include <sys/stat.h>

std::FILE* open_bytes(const char* path)
{
    return std::fopen(path, "rb");
}

int unreadable_because(std::FILE* file)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return errno;
    }
    return S_ISDIR(status.st_mode) ? EISDIR : 0;
}

std::FILE* open_standard_input()
{
    struct stat status {};
    return fstat(fileno(stdin), &status) == 0 ? stdin : nullptr;
}
