// The web page's module counts as root to itself, but its in-memory file
// system has no other users and no links that one could plant: a walk is
// the folder part of the path and the name in it, opened as they stand.
// merge_weapons -o writes its table by the careful replacement this way.
#include "link_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for the folder part of a path: as long as the careful replacement
// takes a path to be (OUTPUT_PATH_SIZE).
constexpr std::size_t FOLDER_PATH_SIZE = 4096;

} // namespace

WalkOutcome walk_links(const char* path, bool absent_allowed, WalkedFile& walked, OpenRefusal& refusal)
{
    walked.folder = -1;
    walked.file = -1;
    walked.through_kernel = false;
    refusal = OPEN_NOT_REFUSED;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    if (*name == 0) {
        errno = EISDIR;
        return WALK_FAILED;
    }
    if (std::snprintf(walked.name, sizeof walked.name, "%s", name) >= static_cast<int>(sizeof walked.name)) {
        errno = ENAMETOOLONG;
        return WALK_FAILED;
    }
    char folder[FOLDER_PATH_SIZE];
    // The root folder keeps its slash.
    auto length = static_cast<int>(slash == nullptr ? 1 : slash == path ? 1 : slash - path);
    if (std::snprintf(folder, sizeof folder, "%.*s", length, slash == nullptr ? "." : path) >=
        static_cast<int>(sizeof folder)) {
        errno = ENAMETOOLONG;
        return WALK_FAILED;
    }
    walked.folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walked.folder < 0) {
        return WALK_FAILED;
    }
    walked.file = openat(walked.folder, walked.name, O_RDONLY | O_CLOEXEC);
    if (walked.file >= 0 && fstat(walked.file, &walked.status) == 0) {
        return WALK_FOUND;
    }
    int error = errno;
    if (walked.file < 0 && error == ENOENT && absent_allowed) {
        return WALK_FOUND;
    }
    close_walked(walked);
    errno = error;
    return WALK_FAILED;
}

int open_walked(const WalkedFile& walked, int flags, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
    return openat(walked.folder, walked.name, flags);
}

void close_walked(WalkedFile& walked)
{
    for (int* descriptor : {&walked.folder, &walked.file}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
}
