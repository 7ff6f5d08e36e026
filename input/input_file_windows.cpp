#include "input_file.h"
#include "input_file_platform.h"
#include "wide_text.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

std::FILE* open_bytes(const char* path)
{
    return _wfopen(wide_from_utf8(path).c_str(), L"rb");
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
