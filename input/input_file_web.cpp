// The web page's module reads files from its own in-memory file system,
// which holds the one file the page was given and has no other users and
// no links to be led through.
#include "input_file.h"
#include "input_file_platform.h"

#include <cerrno>
#include <sys/stat.h>

std::FILE* open_bytes(const char* path, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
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

// The module's runs read named files alone.
std::FILE* open_standard_input()
{
    errno = EBADF;
    return nullptr;
}
