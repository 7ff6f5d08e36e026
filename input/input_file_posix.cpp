/*
 * Opens by plain fopen unless the effective user is root. A root run has walk_links find the file
 * and open_walked open it, and starts over from the path when the name has come to lead elsewhere
 * in between.
 */
#include "input_file.h"
#include "input_file_platform.h"
#include "link_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* open_bytes(const char* path, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
    if (geteuid() != 0) {
        // The kernel follows the links, with this user's rights.
        return std::fopen(path, "rb");
    }
    for (int attempt = 0; attempt < REPLACED_WHILE_OPENING_TRIES; ++attempt) {
        WalkedFile walked{};
        if (walk_links(path, false, walked, refusal) != WALK_FOUND) {
            return nullptr;
        }
        // open_walked sets a refusal but doesn't clear one, and the test below must judge this
        // attempt alone.
        refusal = OPEN_NOT_REFUSED;
        int descriptor = open_walked(walked, O_RDONLY | O_NOCTTY, refusal);
        // Saved here because close_walked may change errno.
        int error = errno;
        close_walked(walked);
        if (descriptor >= 0) {
            std::FILE* file = fdopen(descriptor, "rb");
            if (file == nullptr) {
                error = errno;
                // A failed fdopen leaves the descriptor open and still owned here.
                close(descriptor);
                errno = error;
            }
            return file;
        }
        if (refusal != OPEN_REFUSED_REPLACED_WHILE_OPENING) {
            errno = error;
            return nullptr;
        }
    }
    // Every try met a replacement, and the last one's refusal is still set for the caller.
    return nullptr;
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
