/*
 * Gives out byte streams, from a named file or from standard input, with line-end translation off.
 */
#include "input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

std::FILE* open_input(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    struct _stat64 status {};
    int error = 0;
    if (_fstat64(_fileno(file), &status) != 0) {
        error = errno;
    } else if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
        error = EISDIR;
    }
    if (error != 0) {
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}

std::FILE* open_standard_input()
{
    // In text mode, CR LF would arrive as LF and Ctrl-Z would end the input, so the switch must
    // precede any read.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
        return nullptr;
    }
    return stdin;
}
