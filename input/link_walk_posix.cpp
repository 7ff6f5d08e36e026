/*
 * Resolves a path by opening each name relative to the folder before it, so that a folder already
 * passed can't be swapped for another. A link's text is walked by a recursive call of follow, and
 * the link is judged once its target is known. walk_links starts this and adds the hard link
 * check; open_walked then opens the result for use and compares it with what the walk saw. The
 * walk's O_PATH descriptors stay open until close_walked.
 */
#include "link_walk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// As long as a link's text may be (PATH_MAX).
constexpr std::size_t LINK_TEXT_SIZE = 4096;

bool on_proc(int descriptor)
{
    struct statfs system {};
    return fstatfs(descriptor, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Root's link may lead to any file. A link of user 1000 may lead to a file of user 1000, but not
// to one of root's.
bool link_may_lead(const struct stat& link, const struct stat& named)
{
    return link.st_uid == 0 || link.st_uid == named.st_uid;
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// Takes the error by value, since closing the folder may change errno.
WalkOutcome failed(int& folder, int error)
{
    close_descriptor(folder);
    errno = error;
    return WALK_FAILED;
}

// One Walk is shared by all the nested calls of follow, so the limit counts the links of the whole
// path, not of each link's text.
struct Walk {
    int links_left;
    OpenRefusal refusal;
};

// Copies the name that starts `rest` to `name` and moves `rest` past it
// and its slashes. False when it is too long to be a name.
bool next_name(const char*& rest, char (&name)[NAME_MAX + 1])
{
    const char* end = std::strchr(rest, '/');
    std::size_t length = end == nullptr ? std::strlen(rest) : static_cast<std::size_t>(end - rest);
    if (length > NAME_MAX) {
        return false;
    }
    std::memcpy(name, rest, length);
    name[length] = 0;
    rest += length;
    while (*rest == '/') {
        ++rest;
    }
    return true;
}

// Follows `path` from the folder `start` (borrowed), or from the root
// folder when it starts with a slash.
WalkOutcome follow(int start, const char* path, bool absent_allowed, Walk& walk, WalkedFile& found)
{
    bool from_root = path[0] == '/';
    // Opening "." gives this call a folder descriptor of its own to close, while `start` stays the
    // caller's.
    int folder = openat(from_root ? AT_FDCWD : start, from_root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return WALK_FAILED;
    }
    const char* rest = path;
    while (*rest == '/') {
        ++rest;
    }
    if (*rest == 0) {
        // The root folder itself, or an empty link: the kernel finds
        // nothing for an empty one.
        if (!from_root) {
            return failed(folder, ENOENT);
        }
        // Gives the root folder a name that open_walked can open in it.
        rest = ".";
    }
    for (;;) {
        char name[NAME_MAX + 1];
        if (!next_name(rest, name)) {
            return failed(folder, ENAMETOOLONG);
        }
        bool last = *rest == 0;
        // With O_PATH and O_NOFOLLOW a link is opened itself, so its owner and its text are read
        // from the same link even if the name is replaced meanwhile.
        int next = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && last && absent_allowed) {
            // The folder stays open in `found`, so the caller can still work in it by name.
            found.folder = folder;
            std::memcpy(found.name, name, sizeof name);
            found.file = -1;
            return WALK_FOUND;
        }
        struct stat status {};
        if (next < 0 || fstat(next, &status) != 0) {
            int error = errno;
            close_descriptor(next);
            return failed(folder, error);
        }
        if (!S_ISLNK(status.st_mode)) {
            if (last) {
                found.folder = folder;
                std::memcpy(found.name, name, sizeof name);
                found.file = next;
                found.status = status;
                return WALK_FOUND;
            }
            // What isn't a link becomes the next folder. If it is no directory, opening the next
            // name in it fails with ENOTDIR.
            close(folder);
            folder = next;
            continue;
        }
        if (last && on_proc(next)) {
            // A descriptor's link names an open file, not a path.
            close(next);
            // Opened again without O_NOFOLLOW, so the kernel goes to the open file itself;
            // `status` still holds the link's owner for the check.
            next = openat(folder, name, O_PATH | O_CLOEXEC);
            struct stat named {};
            if (next < 0 || fstat(next, &named) != 0) {
                int error = errno;
                close_descriptor(next);
                return failed(folder, error);
            }
            if (!link_may_lead(status, named)) {
                close(next);
                close(folder);
                walk.refusal = OPEN_REFUSED_LINK_OF_ANOTHER_USER;
                return WALK_REFUSED;
            }
            found.folder = folder;
            std::memcpy(found.name, name, sizeof name);
            found.file = next;
            found.status = named;
            found.through_kernel = true;
            return WALK_FOUND;
        }
        char text[LINK_TEXT_SIZE];
        // Starting from 40, the fortieth link leaves 0 and is still read; the next one makes the
        // count negative and fails with ELOOP. The empty name makes readlinkat read the link that
        // `next` holds.
        ssize_t length = --walk.links_left < 0 ? -1 : readlinkat(next, "", text, sizeof text);
        int error = walk.links_left < 0 ? ELOOP : errno;
        close(next);
        // A text that fills the buffer may have been cut short, and would leave no room for the
        // terminator.
        if (length < 0 || static_cast<std::size_t>(length) == sizeof text) {
            return failed(folder, length < 0 ? error : ENAMETOOLONG);
        }
        text[length] = 0;
        WalkedFile target{-1, {}, -1, {}, false};
        // A relative link counts from the folder that holds it, so that folder is the start.
        WalkOutcome outcome = follow(folder, text, false, walk, target);
        close(folder);
        if (outcome != WALK_FOUND) {
            return outcome;
        }
        // In a chain the inner call has already judged the later links, so each link is held
        // against the owner of the final file.
        if (!link_may_lead(status, target.status)) {
            close_walked(target);
            walk.refusal = OPEN_REFUSED_LINK_OF_ANOTHER_USER;
            return WALK_REFUSED;
        }
        if (last) {
            // Both of the target's descriptors pass to `found`, with the name and folder where the
            // link ended, so open_walked meets no link there.
            found = target;
            return WALK_FOUND;
        }
        close(target.folder);
        folder = target.file;
    }
}

} // namespace

WalkOutcome walk_links(const char* path, bool absent_allowed, WalkedFile& walked, OpenRefusal& refusal)
{
    walked = WalkedFile{-1, {}, -1, {}, false};
    Walk walk{LINKS_FOLLOWED_MAX, OPEN_NOT_REFUSED};
    WalkOutcome outcome = follow(AT_FDCWD, path, absent_allowed, walk, walked);
    refusal = walk.refusal;
    // Only a regular file with more than one name needs the folder check; a /proc link was judged
    // by the file it opens.
    if (outcome != WALK_FOUND || walked.file < 0 || walked.through_kernel || !S_ISREG(walked.status.st_mode) ||
        walked.status.st_nlink <= 1) {
        return outcome;
    }
    struct stat folder {};
    if (fstat(walked.folder, &folder) != 0) {
        int error = errno;
        close_walked(walked);
        errno = error;
        return WALK_FAILED;
    }
    // A file of root's with two names is refused in a folder of user 1000, but a file of user 1000
    // passes there.
    if (folder.st_uid != 0 && folder.st_uid != walked.status.st_uid) {
        close_walked(walked);
        refusal = OPEN_REFUSED_HARD_LINK_OF_ANOTHER_USER;
        return WALK_REFUSED;
    }
    return WALK_FOUND;
}

int open_walked(const WalkedFile& walked, int flags, OpenRefusal& refusal)
{
    int descriptor = openat(walked.folder, walked.name, flags | O_CLOEXEC | (walked.through_kernel ? 0 : O_NOFOLLOW));
    struct stat opened {};
    if (descriptor < 0) {
        // A link or nothing where the file was.
        if (errno == ELOOP || errno == ENOENT) {
            refusal = OPEN_REFUSED_REPLACED_WHILE_OPENING;
        }
        return -1;
    }
    // Device and inode together identify a file. `walked.file` must still be open here, since that
    // keeps the inode number from being given to a new file.
    if (fstat(descriptor, &opened) != 0 || opened.st_dev != walked.status.st_dev ||
        opened.st_ino != walked.status.st_ino) {
        close(descriptor);
        refusal = OPEN_REFUSED_REPLACED_WHILE_OPENING;
        return -1;
    }
    return descriptor;
}

void close_walked(WalkedFile& walked)
{
    close_descriptor(walked.file);
    close_descriptor(walked.folder);
}
