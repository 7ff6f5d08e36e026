// Preloaded under the real convert_weapons, this makes one call on one of
// its files fail, as a failing disk would:
//
//   WEAPONS_FAIL=read:N    the Nth fread of w.txt
//   WEAPONS_FAIL=write:N   the Nth fwrite to weapon.dat
//   WEAPONS_FAIL=flush:N   the Nth fflush of weapon.dat
//   WEAPONS_FAIL=close:N   the fclose of weapon.dat (N is 1)
//   WEAPONS_FAIL=rename:N  the rename that puts the new weapon.dat in place
//   WEAPONS_FAIL=stdout-close:N  the fclose of standard output (N is 1), as
//                          a file system that tells a failed write only then
//
// When that call comes, it fails with EIO and the file named by
// WEAPONS_FAIL_FIRED is created, so that a test knows the run got there.
// Every other call goes to the C library unchanged.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

FILE* table_stream = nullptr;
FILE* output_stream = nullptr;
FILE* failed_stream = nullptr;
enum Kind { READ, WRITE, FLUSH, CLOSE, RENAME, STDOUT_CLOSE, KIND_COUNT };

unsigned long calls[KIND_COUNT] = {};

template <typename Function> Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// True when this call is the one to fail.
bool fails_now(Kind kind)
{
    static const char* const NAMES[KIND_COUNT] = {"read:", "write:", "flush:", "close:", "rename:", "stdout-close:"};
    const char* plan = std::getenv("WEAPONS_FAIL");
    std::size_t length = std::strlen(NAMES[kind]);
    ++calls[kind];
    if (plan == nullptr || std::strncmp(plan, NAMES[kind], length) != 0 ||
        std::strtoul(plan + length, nullptr, 10) != calls[kind]) {
        return false;
    }
    if (const char* fired = std::getenv("WEAPONS_FAIL_FIRED")) {
        auto real_fopen = next_definition<FILE* (*)(const char*, const char*)>("fopen");
        auto real_fclose = next_definition<int (*)(FILE*)>("fclose");
        if (FILE* marker = real_fopen(fired, "w")) {
            real_fclose(marker);
        }
    }
    errno = EIO;
    return true;
}

} // namespace

// The C library's own declarations name their parameters in its own way.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)

extern "C" FILE* fopen(const char* path, const char* mode)
{
    FILE* stream = next_definition<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
    if (std::strcmp(path, "w.txt") == 0) {
        table_stream = stream;
    }
    return stream;
}

extern "C" FILE* fdopen(int descriptor, const char* mode)
{
    output_stream = next_definition<FILE* (*)(int, const char*)>("fdopen")(descriptor, mode);
    return output_stream;
}

extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream)
{
    if (stream == table_stream && fails_now(READ)) {
        failed_stream = stream;
        return 0;
    }
    return next_definition<std::size_t (*)(void*, std::size_t, std::size_t, FILE*)>("fread")(buffer, size, count,
                                                                                             stream);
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

extern "C" int rename(const char* from, const char* to)
{
    if (fails_now(RENAME)) {
        return -1;
    }
    return next_definition<int (*)(const char*, const char*)>("rename")(from, to);
}

// NOLINTEND(readability-inconsistent-declaration-parameter-name)
