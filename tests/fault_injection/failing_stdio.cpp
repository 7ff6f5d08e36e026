// Preloaded under the real convert_weapons, this makes one call on one of
// its files fail, as a failing disk would:
//
//   WEAPONS_FAIL=read:N    the Nth fread of the file the program reads (w.txt,
//                          or a companion's file): half the bytes asked
//                          for arrive, then the error, as at a bad sector
//   WEAPONS_FAIL=write:N   the Nth fwrite to weapon.dat
//   WEAPONS_FAIL=flush:N   the Nth fflush of weapon.dat
//   WEAPONS_FAIL=close:N   the fclose of weapon.dat (N is 1)
//   WEAPONS_FAIL=create:N  the Nth openat that creates a file
//   WEAPONS_FAIL=fdopen:N  the Nth fdopen for writing
//   WEAPONS_FAIL=datasync:N the Nth fdatasync
//   WEAPONS_FAIL=link:N    the Nth linkat, which names a new file
//   WEAPONS_FAIL=rename:N  the Nth renameat, which puts the new weapon.dat in place
//   WEAPONS_FAIL=fsync:N   the Nth fsync, which syncs the folder
//   WEAPONS_FAIL=chmod:N   the Nth fchmod, which gives the new file the old one's mode
//   WEAPONS_FAIL=setxattr:N the Nth fsetxattr, which gives it an extended attribute
//   WEAPONS_FAIL=stdout-close:N  the fclose of standard output (N is 1), as
//                          a file system that tells a failed write only then
//
// When that call comes, it fails with EIO, or the errno numbered by
// WEAPONS_FAIL_ERRNO, and the file named by WEAPONS_FAIL_FIRED is
// created, so that a test knows the run got there. WEAPONS_NO_TMPFILE
// makes every O_TMPFILE open fail as on a file system without unnamed
// files. WEAPONS_CALL_LOG names a file to which each of the file system
// calls above (and the creating openat) adds its name, so that a test can
// see their order. WEAPONS_SWAP_FOLDER=FOLDER:TARGET renames FOLDER to
// FOLDER.old and puts a link to TARGET, owned by FOLDER's owner, in its
// place just before the first folder is opened by its path or the first
// link is read, as someone racing the run could. Every other call goes to
// the C library unchanged.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FILE* table_stream = nullptr;
FILE* output_stream = nullptr;
FILE* failed_stream = nullptr;
enum Kind {
    READ,
    WRITE,
    FLUSH,
    CLOSE,
    CREATE,
    FDOPEN,
    DATASYNC,
    LINK,
    RENAME,
    FSYNC,
    STDOUT_CLOSE,
    CHMOD,
    SETXATTR,
    KINDS
};
unsigned long calls[KINDS] = {};
const char* const NAMES[KINDS] = {"read", "write",  "flush", "close",        "create", "fdopen",  "datasync",
                                  "link", "rename", "fsync", "stdout-close", "chmod",  "setxattr"};

template <typename Function> Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void log_call(Kind kind)
{
    const char* log = std::getenv("WEAPONS_CALL_LOG");
    if (log == nullptr) {
        return;
    }
    int file = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file >= 0) {
        std::size_t length = std::strlen(NAMES[kind]);
        if (write(file, NAMES[kind], length) == static_cast<ssize_t>(length)) {
            static_cast<void>(write(file, "\n", 1));
        }
        close(file);
    }
}

// True when this call is the one to fail.
bool fails_now(Kind kind)
{
    const char* plan = std::getenv("WEAPONS_FAIL");
    std::size_t length = std::strlen(NAMES[kind]);
    ++calls[kind];
    if (plan == nullptr || std::strncmp(plan, NAMES[kind], length) != 0 || plan[length] != ':' ||
        std::strtoul(plan + length + 1, nullptr, 10) != calls[kind]) {
        return false;
    }
    if (const char* fired = std::getenv("WEAPONS_FAIL_FIRED")) {
        auto real_fopen = next_definition<FILE* (*)(const char*, const char*)>("fopen");
        auto real_fclose = next_definition<int (*)(FILE*)>("fclose");
        if (FILE* marker = real_fopen(fired, "w")) {
            real_fclose(marker);
        }
    }
    const char* error = std::getenv("WEAPONS_FAIL_ERRNO");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return true;
}

// Once, as WEAPONS_SWAP_FOLDER asks; false when the swap failed.
bool swap_folder()
{
    static bool swapped = false;
    const char* swap = std::getenv("WEAPONS_SWAP_FOLDER");
    if (swap == nullptr || swapped) {
        return true;
    }
    swapped = true;
    std::string folder(swap, std::strchr(swap, ':'));
    std::string moved = folder + ".old";
    struct stat owner {};
    return rename(folder.c_str(), moved.c_str()) == 0 && stat(moved.c_str(), &owner) == 0 &&
           symlink(std::strchr(swap, ':') + 1, folder.c_str()) == 0 &&
           lchown(folder.c_str(), owner.st_uid, owner.st_gid) == 0;
}

bool reads(const char* mode)
{
    return mode[0] == 'r';
}

// A call on the file system that the log records and a plan may fail.
bool logged_fails_now(Kind kind)
{
    log_call(kind);
    return fails_now(kind);
}

} // namespace

// The C library's own declarations name their parameters in its own way.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)

extern "C" FILE* fopen(const char* path, const char* mode)
{
    FILE* stream = next_definition<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
    if (reads(mode)) {
        table_stream = stream;
    }
    return stream;
}

extern "C" FILE* fdopen(int descriptor, const char* mode)
{
    if (reads(mode)) {
        table_stream = next_definition<FILE* (*)(int, const char*)>("fdopen")(descriptor, mode);
        return table_stream;
    }
    if (fails_now(FDOPEN)) {
        return nullptr;
    }
    output_stream = next_definition<FILE* (*)(int, const char*)>("fdopen")(descriptor, mode);
    return output_stream;
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_DIRECTORY) != 0 && !swap_folder()) {
        return -1;
    }
    return next_definition<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    bool creates = unnamed || (flags & O_CREAT) != 0;
    if (creates) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
        if (unnamed && std::getenv("WEAPONS_NO_TMPFILE") != nullptr) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (logged_fails_now(CREATE)) {
            return -1;
        }
    }
    return next_definition<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

extern "C" int fdatasync(int descriptor)
{
    return logged_fails_now(DATASYNC) ? -1 : next_definition<int (*)(int)>("fdatasync")(descriptor);
}

extern "C" int fsync(int descriptor)
{
    return logged_fails_now(FSYNC) ? -1 : next_definition<int (*)(int)>("fsync")(descriptor);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    if (logged_fails_now(LINK)) {
        return -1;
    }
    return next_definition<int (*)(int, const char*, int, const char*, int)>("linkat")(from_folder, from, to_folder, to,
                                                                                       flags);
}

extern "C" ssize_t readlinkat(int folder, const char* path, char* text, std::size_t size)
{
    if (!swap_folder()) {
        return -1;
    }
    return next_definition<ssize_t (*)(int, const char*, char*, std::size_t)>("readlinkat")(folder, path, text, size);
}

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream)
{
    auto real_fread = next_definition<std::size_t (*)(void*, std::size_t, std::size_t, FILE*)>("fread");
    if (stream == table_stream && fails_now(READ)) {
        int error = errno;
        std::size_t got = real_fread(buffer, size, count / 2, stream);
        failed_stream = stream;
        errno = error;
        return got;
    }
    return real_fread(buffer, size, count, stream);
}

extern "C" int ferror(FILE* stream)
{
    return stream == failed_stream ? 1 : next_definition<int (*)(FILE*)>("ferror")(stream);
}

extern "C" std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream)
{
    if (stream == output_stream && fails_now(WRITE)) {
        return 0;
    }
    return next_definition<std::size_t (*)(const void*, std::size_t, std::size_t, FILE*)>("fwrite")(buffer, size, count,
                                                                                                    stream);
}

extern "C" int fflush(FILE* stream)
{
    if (stream != nullptr && stream == output_stream && fails_now(FLUSH)) {
        return EOF;
    }
    return next_definition<int (*)(FILE*)>("fflush")(stream);
}

extern "C" int fclose(FILE* stream)
{
    bool fail = (stream == output_stream && fails_now(CLOSE)) || (stream == stdout && fails_now(STDOUT_CLOSE));
    int result = next_definition<int (*)(FILE*)>("fclose")(stream);
    if (stream == table_stream) {
        table_stream = nullptr;
    }
    if (stream == output_stream) {
        output_stream = nullptr;
    }
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

extern "C" int fchmod(int descriptor, mode_t mode)
{
    return fails_now(CHMOD) ? -1 : next_definition<int (*)(int, mode_t)>("fchmod")(descriptor, mode);
}

extern "C" int fsetxattr(int descriptor, const char* name, const void* value, std::size_t size, int flags)
{
    if (fails_now(SETXATTR)) {
        return -1;
    }
    return next_definition<int (*)(int, const char*, const void*, std::size_t, int)>("fsetxattr")(descriptor, name,
                                                                                                  value, size, flags);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    if (logged_fails_now(RENAME)) {
        return -1;
    }
    return next_definition<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to);
}

// NOLINTEND(readability-inconsistent-declaration-parameter-name)
