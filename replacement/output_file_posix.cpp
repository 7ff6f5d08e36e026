#include "output_file.h"

#include "console_text.h"
#include "ending_signals.h"
#include "ending_signals_posix.h"
#include "link_walk.h"
#include "output_file_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace {

// Narrowed by the umask, or by the folder's default access control list,
// as for any file a program creates.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PERMISSION_BITS = 07777;
// A dot keeps a named new file out of a plain listing.
// Letters and digits, six of them: 62^6 names, so that a name taken by
// another file is a rare retry and a file of ours is never guessed.
constexpr const char NEW_NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t NEW_NAME_RANDOM_LETTERS = 6;
// After the dot, the name of the file it replaces, as much of it as
// leaves room in a name of 255 bytes (NAME_MAX) for a dash and the letters.
constexpr std::size_t NEW_NAME_ROOM = 255 - 2 - NEW_NAME_RANDOM_LETTERS;
constexpr int NEW_NAME_TRIES = 100;
// Room for "/proc/self/fd/" and any descriptor number.
constexpr std::size_t DESCRIPTOR_PATH_SIZE = 32;
constexpr const char* WAITING_FOR_A_READER = "%s is a pipe: waiting for a program to read it";
// Room for that message with the pipe's name.
constexpr std::size_t WAITING_MESSAGE_SIZE = 512;

#ifdef __linux__
// As large as Linux lets a file's list of attribute names and one value
// be (XATTR_LIST_MAX, XATTR_SIZE_MAX).
constexpr std::size_t ATTRIBUTE_LIST_SIZE = 65536;
constexpr std::size_t ATTRIBUTE_VALUE_SIZE = 65536;
constexpr const char* ACCESS_ACL = "system.posix_acl_access";
#endif

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void close_folder(OutputFile& output)
{
    if (output.folder >= 0) {
        close(output.folder);
        output.folder = -1;
    }
}

void descriptor_path(int descriptor, char (&path)[DESCRIPTOR_PATH_SIZE])
{
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
}

// Opens the folder part of `path` (".", when it has none) and copies the
// rest to `name`. False when either does not fit or the folder cannot be
// opened; errno says why.
bool open_folder_of(const char* path, OutputFile& output)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    if (std::snprintf(output.file_path, sizeof output.file_path, "%s", name) >=
        static_cast<int>(sizeof output.file_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    char folder[OUTPUT_PATH_SIZE];
    if (slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        // The root folder keeps its slash.
        auto length = static_cast<int>(slash == path ? 1 : slash - path);
        std::snprintf(folder, sizeof folder, "%.*s", length, path);
    }
    // As a path only: the *at calls need no more, and a folder that this
    // user may write but not read takes new files all the same.
    output.folder = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return output.folder >= 0;
}

enum FolderFound {
    FOLDER_FOUND,
    FOLDER_UNREACHABLE, // a folder on the way may not be searched by this user
    FOLDER_NOT_FOUND,
    FOLDER_NAME_REPLACED, // the name leads to another file, or to none
};

// Opens the folder that holds the ordinary file open as `file`, by the
// path the kernel knows it under, and checks that the name there is that
// same file: a folder swapped for a link on the way finds another file or
// none, as does a name that another run has just given its new table.
// `path` serves where there is no /proc, unless it is a link.
FolderFound find_folder(int file, const struct stat& status, const char* path, OutputFile& output)
{
    char link[DESCRIPTOR_PATH_SIZE];
    descriptor_path(file, link);
    char where[OUTPUT_PATH_SIZE];
    ssize_t length = readlink(link, where, sizeof where);
    if (length < 0) {
        struct stat named {};
        if (lstat(path, &named) != 0 || S_ISLNK(named.st_mode)) {
            return FOLDER_NOT_FOUND;
        }
        std::snprintf(where, sizeof where, "%s", path);
    } else if (static_cast<std::size_t>(length) == sizeof where || where[0] != '/') {
        return FOLDER_NOT_FOUND;
    } else {
        where[length] = 0;
    }
    if (!open_folder_of(where, output)) {
        return errno == EACCES ? FOLDER_UNREACHABLE : FOLDER_NOT_FOUND;
    }
    struct stat named {};
    if (fstatat(output.folder, output.file_path, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, status)) {
        return FOLDER_FOUND;
    }
    int error = errno;
    close_folder(output);
    return named.st_ino != 0 || error == ENOENT ? FOLDER_NAME_REPLACED : FOLDER_NOT_FOUND;
}

// The folder open for reading, for what a path alone cannot do: -1
// where this user may not read it.
int readable_folder(int folder)
{
    return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool folder_append_only(int folder)
{
#ifdef STATX_ATTR_APPEND
    struct statx status {};
    if (statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 && (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
#endif
#ifdef FS_IOC_GETFLAGS
    // A file system that tells no attributes by statx tells them here.
    int readable = readable_folder(folder);
    // The kernel reads and writes an int here, whatever the macro says.
    int flags = 0;
    bool append_only = readable >= 0 && ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    if (readable >= 0) {
        close(readable);
    }
    return append_only;
#else
    static_cast<void>(folder);
    return false;
#endif
}

// Sets output.new_path to a name not yet guessed by anyone.
void make_new_name(OutputFile& output)
{
    static unsigned counter = 0;
    unsigned char noise[NEW_NAME_RANDOM_LETTERS];
    if (getentropy(noise, sizeof noise) != 0) {
        // Unpredictable no longer, but still ours alone with O_EXCL.
        auto seed = static_cast<unsigned long>(getpid()) * 2654435761UL + static_cast<unsigned long>(time(nullptr)) +
                    ++counter * 40503UL;
        for (unsigned char& byte : noise) {
            byte = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    char letters[NEW_NAME_RANDOM_LETTERS + 1];
    for (std::size_t i = 0; i < NEW_NAME_RANDOM_LETTERS; ++i) {
        letters[i] = NEW_NAME_LETTERS[noise[i] % (sizeof NEW_NAME_LETTERS - 1)];
    }
    letters[NEW_NAME_RANDOM_LETTERS] = 0;
    std::snprintf(output.new_path, sizeof output.new_path, ".%.*s-%s", static_cast<int>(NEW_NAME_ROOM),
                  output.file_path, letters);
}

// An attribute not given for want of room, or for a failing disk, is no
// attribute that cannot be kept: writing in place there would empty the
// old table before the new one is known to fit.
bool disk_failing(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

// Puts a file in output.folder under a fresh name in output.new_path:
// `make(name)` creates or links it, true once the name leads to it. A
// name that another file has taken (EEXIST) is tried anew. The ending
// signals wait while the name is taken and registered, so that the
// handler knows of every file of ours that has a name. Returns 0, or the
// errno of the failure.
template <typename Make> int take_fresh_name(OutputFile& output, Make make)
{
    for (int attempt = 0; attempt < NEW_NAME_TRIES; ++attempt) {
        make_new_name(output);
        hold_ending_signals();
        bool made = make(output.new_path);
        int error = errno;
        if (made) {
            register_removal_in_folder_on_end(output.folder, output.new_path);
        }
        release_ending_signals();
        if (made) {
            return 0;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

NewFileAttempt refusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? NEW_FILE_NOT_ALLOWED : NEW_FILE_FAILED;
}

// Creates the new file in output.folder: with no name where the file
// system allows, so that nothing is left if the run ends part way; else
// under a fresh name that the signal handler knows from the moment it
// exists.
NewFileAttempt make_new_file(OutputFile& output, int& descriptor)
{
#ifdef O_TMPFILE
    // Naming it later needs /proc.
    if (access("/proc/self/fd", F_OK) == 0) {
        descriptor = openat(output.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
        if (descriptor >= 0) {
            output.unnamed = true;
            return NEW_FILE_MADE;
        }
        // The file system or the kernel has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return refusal(errno);
        }
    }
#endif
    int error = take_fresh_name(output, [&](const char* name) {
        descriptor = openat(output.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, NEW_FILE_MODE);
        return descriptor >= 0;
    });
    return error == 0 ? NEW_FILE_MADE : refusal(error);
}

#ifdef __linux__
bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Gives `fresh` the extended attributes of `old_file` that make up what
// the file is to its users: user attributes and the access control list,
// and security labels where they differ and may be set. The trusted ones
// belong to the administrator and are not copied.
bool keep_extended_attributes(int old_file, int fresh)
{
    static char names[ATTRIBUTE_LIST_SIZE];
    static char value[ATTRIBUTE_VALUE_SIZE];
    static char own_value[ATTRIBUTE_VALUE_SIZE];
    ssize_t listed = flistxattr(old_file, names, sizeof names);
    if (listed < 0) {
        // A file system without them has none to keep.
        return errno == ENOTSUP;
    }
    bool old_has_acl = false;
    for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
        bool acl = std::strcmp(name, ACCESS_ACL) == 0;
        bool must = acl || starts_with(name, "user.");
        bool label = starts_with(name, "security.");
        old_has_acl = old_has_acl || acl;
        if (!must && !label) {
            continue;
        }
        ssize_t size = fgetxattr(old_file, name, value, sizeof value);
        if (size < 0) {
            if (must) {
                return false;
            }
            continue;
        }
        if (label) {
            ssize_t own = fgetxattr(fresh, name, own_value, sizeof own_value);
            if (own != size || std::memcmp(own_value, value, static_cast<std::size_t>(size)) != 0) {
                fsetxattr(fresh, name, value, static_cast<std::size_t>(size), 0);
            }
            continue;
        }
        if (fsetxattr(fresh, name, value, static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    // The folder's default list may have given the new file one that the
    // old file did not have.
    return old_has_acl || fremovexattr(fresh, ACCESS_ACL) == 0 || errno == ENODATA || errno == ENOTSUP;
}
#endif

// Gives `fresh` what `old_file` lends it: owner and group, then the mode,
// since changing the owner may clear set-id bits, then the extended
// attributes, since the access control list sets the mode's group bits.
bool keep_attributes(int old_file, const struct stat& old_status, int fresh)
{
    struct stat made {};
    if (fstat(fresh, &made) != 0) {
        return false;
    }
    if ((made.st_uid != old_status.st_uid || made.st_gid != old_status.st_gid) &&
        fchown(fresh, old_status.st_uid, old_status.st_gid) != 0) {
        return false;
    }
    if (fchmod(fresh, old_status.st_mode & PERMISSION_BITS) != 0) {
        return false;
    }
#ifdef __linux__
    return keep_extended_attributes(old_file, fresh);
#else
    static_cast<void>(old_file);
    return true;
#endif
}

void discard_new_file(OutputFile& output, int descriptor)
{
    close(descriptor);
    remove_new_file(output);
    register_removal_on_end(nullptr);
}

bool open_stream(OutputFile& output, int descriptor)
{
    output.stream = fdopen(descriptor, "wb");
    if (output.stream == nullptr) {
        if (output.replacing) {
            discard_new_file(output, descriptor);
        } else {
            close(descriptor);
        }
        return false;
    }
    std::setvbuf(output.stream, nullptr, _IONBF, 0);
    return true;
}

// There is no weapon.dat, nor a link by that name, in output.folder: the
// new file is made there.
bool open_fresh(OutputFile& output)
{
    output.fresh = true;
    OldFileFacts facts{};
    facts.absent = true;
    int descriptor = -1;
    facts.new_file = make_new_file(output, descriptor);
    if (choose_output_way(facts) != OUTPUT_NEW_FILE) {
        close_folder(output);
        return false;
    }
    output.replacing = true;
    return open_stream(output, descriptor);
}

// The kernel found nothing at `path`: a link that leads nowhere is an
// error, since following it would create a file wherever it points.
bool open_fresh_at(const char* path, OutputFile& output)
{
    struct stat named {};
    if (lstat(path, &named) == 0 || errno != ENOENT) {
        return false;
    }
    return open_folder_of(path, output) && open_fresh(output);
}

// Gives the unnamed new file a fresh name of its own, known to the signal
// handler from the moment it exists.
bool name_new_file(OutputFile& output, int descriptor)
{
    char link[DESCRIPTOR_PATH_SIZE];
    descriptor_path(descriptor, link);
    if (take_fresh_name(output, [&](const char* name) {
            return linkat(AT_FDCWD, link, output.folder, name, AT_SYMLINK_FOLLOW) == 0;
        }) != 0) {
        output.new_path[0] = 0;
        return false;
    }
    output.unnamed = false;
    return true;
}

// A block device, or a file of the kernel's own (proc, sysfs): a table
// written there would land under a file system or in a kernel setting.
bool holds_no_table(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISBLK(status.st_mode)) {
        return true;
    }
#ifdef __linux__
    struct statfs system {};
    return fstatfs(descriptor, &system) == 0 &&
           (system.f_type == PROC_SUPER_MAGIC || system.f_type == static_cast<decltype(system.f_type)>(SYSFS_MAGIC));
#else
    return false;
#endif
}

// Opens weapon.dat, at `path`, for writing with `open_file(flags)`. A
// pipe that no program reads yet is waited for, as a blocking open waits,
// after a word that says so; the descriptor returned blocks either way,
// so that a full pipe is waited for too.
template <typename Open, typename IsPipe> int open_for_writing(const char* path, Open open_file, IsPipe is_pipe)
{
    constexpr int FLAGS = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int descriptor = open_file(FLAGS | O_NONBLOCK);
    if (descriptor < 0 && errno == ENXIO && is_pipe()) {
        static bool told = false;
        if (!told) {
            told = true;
            char message[WAITING_MESSAGE_SIZE];
            std::snprintf(message, sizeof message, WAITING_FOR_A_READER, path);
            // No control of a file's name reaches the terminal.
            for (char* at = message; *at != 0; ++at) {
                *at = static_cast<unsigned char>(*at) < 0x20 || *at == 0x7F ? '?' : *at;
            }
            write_line(stdout, message);
            std::fflush(stdout);
        }
        descriptor = open_file(FLAGS);
    } else if (descriptor < 0 && errno == EWOULDBLOCK) {
        // Another program's lease, which a blocking open waits for.
        descriptor = open_file(FLAGS);
    }
    if (descriptor < 0) {
        return -1;
    }
    int status = fcntl(descriptor, F_GETFL);
    if (status < 0 || fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// Opens weapon.dat for writing as a root run may, by the links that lead
// to it one at a time (link_walk.h), and keeps the folder that the walk
// found it in, in output.folder. When there is no weapon.dat, returns -1
// with `absent` set and output.folder the folder to make it in.
int open_as_root(const char* path, OutputFile& output, bool& absent)
{
    WalkedFile walked{};
    if (walk_links(path, true, walked, output.refusal) != WALK_FOUND) {
        return -1;
    }
    absent = walked.file < 0;
    if (absent || !walked.through_kernel) {
        std::snprintf(output.file_path, sizeof output.file_path, "%s", walked.name);
    }
    if (absent) {
        output.folder = walked.folder;
        return -1;
    }
    if (holds_no_table(walked.file)) {
        output.refusal = OPEN_REFUSED_NOT_A_FILE_FOR_A_TABLE;
        close_walked(walked);
        return -1;
    }
    int descriptor = open_for_writing(
        path, [&](int flags) { return open_walked(walked, flags, output.refusal); },
        [&] { return S_ISFIFO(walked.status.st_mode); });
    int error = errno;
    if (descriptor >= 0 && !walked.through_kernel) {
        // The folder that the walk found is where the name was checked.
        output.folder = walked.folder;
        walked.folder = -1;
    }
    close_walked(walked);
    errno = error;
    return descriptor;
}

enum Opening {
    OPENING_DONE,
    OPENING_FAILED,
    OPENING_REPLACED,  // the name leads to another file than the one opened
    OPENING_UNSETTLED, // the name leads to a file that has no link
};

Opening open_once(const char* path, std::FILE* table, OutputFile& output, bool new_file_only)
{
    output.stream = nullptr;
    output.replacing = false;
    output.fresh = false;
    output.unnamed = false;
    output.folder = -1;
    output.new_path[0] = 0;
    output.file_path[0] = 0;
    output.refusal = OPEN_NOT_REFUSED;

    int old_file = -1;
    if (geteuid() == 0) {
        bool absent = false;
        old_file = open_as_root(path, output, absent);
        if (absent) {
            return open_fresh(output) ? OPENING_DONE : OPENING_FAILED;
        }
    } else {
        // The kernel follows the links, with this user's rights and the
        // protections it applies to links in shared folders, and tells
        // whether this user may write the file.
        old_file = open_for_writing(
            path, [&](int flags) { return open(path, flags); },
            [&] {
                struct stat status {};
                return stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
            });
        if (old_file < 0 && errno == ENOENT) {
            return open_fresh_at(path, output) ? OPENING_DONE : OPENING_FAILED;
        }
    }
    if (old_file < 0) {
        return output.refusal == OPEN_REFUSED_REPLACED_WHILE_OPENING ? OPENING_REPLACED : OPENING_FAILED;
    }

    struct stat old_status {};
    struct stat table_status {};
    if (fstat(old_file, &old_status) != 0 ||
        (table != nullptr && (fstat(fileno(table), &table_status) != 0 || same_file(old_status, table_status)))) {
        close(old_file);
        close_folder(output);
        return OPENING_FAILED;
    }
    if (S_ISREG(old_status.st_mode) && old_status.st_nlink == 0) {
        // A file that has lost its last name cannot have its place taken;
        // where the name leads to another file now, that one can. One that
        // the name still leads to is being named by another run as it is
        // looked at (it has no link yet, for a moment), or it is reached
        // through a descriptor's link after its name was removed.
        struct stat named {};
        bool named_now = stat(path, &named) == 0;
        close(old_file);
        close_folder(output);
        if (!named_now) {
            return OPENING_FAILED;
        }
        return same_file(named, old_status) ? OPENING_UNSETTLED : OPENING_REPLACED;
    }
    if (holds_no_table(old_file)) {
        output.refusal = OPEN_REFUSED_NOT_A_FILE_FOR_A_TABLE;
        close(old_file);
        close_folder(output);
        return OPENING_FAILED;
    }
    OldFileFacts facts{};
    facts.ordinary = S_ISREG(old_status.st_mode);
    facts.other_links = old_status.st_nlink > 1;
    if (facts.ordinary && !facts.other_links) {
        FolderFound found = output.folder >= 0 ? FOLDER_FOUND : find_folder(old_file, old_status, path, output);
        switch (found) {
        case FOLDER_FOUND:
            facts.folder_append_only = folder_append_only(output.folder);
            break;
        case FOLDER_UNREACHABLE:
            facts.new_file = NEW_FILE_NOT_ALLOWED;
            break;
        case FOLDER_NOT_FOUND:
            close(old_file);
            return OPENING_FAILED;
        case FOLDER_NAME_REPLACED:
            close(old_file);
            return OPENING_REPLACED;
        }
    }

    OutputWay way = choose_output_way(facts);
    if (way == OUTPUT_NEW_FILE) {
        int descriptor = -1;
        facts.new_file = make_new_file(output, descriptor);
        bool made = facts.new_file == NEW_FILE_MADE;
        facts.attributes_kept = made && keep_attributes(old_file, old_status, descriptor);
        if (made && !facts.attributes_kept && disk_failing(errno)) {
            facts.new_file = NEW_FILE_FAILED;
        }
        way = choose_output_way(facts);
        if (way == OUTPUT_NEW_FILE) {
            close(old_file);
            output.replacing = true;
            return open_stream(output, descriptor) ? OPENING_DONE : OPENING_FAILED;
        }
        if (made) {
            discard_new_file(output, descriptor);
        }
    }
    close_folder(output);
    if (way == OUTPUT_REFUSED || new_file_only) {
        close(old_file);
        return OPENING_FAILED;
    }
    // In place. Only an ordinary file has a length to empty, and only once
    // nothing else can fail before the records are written.
    if (!open_stream(output, old_file)) {
        return OPENING_FAILED;
    }
    if (facts.ordinary && ftruncate(old_file, 0) != 0) {
        std::fclose(output.stream);
        output.stream = nullptr;
        return OPENING_FAILED;
    }
    return OPENING_DONE;
}

bool open_output_by(const char* path, std::FILE* table, std::size_t whole_unit, OutputFile& output, bool new_file_only)
{
    output.whole_unit = whole_unit;
    Opening opening = OPENING_REPLACED;
    for (int attempt = 0; attempt < REPLACED_WHILE_OPENING_TRIES; ++attempt) {
        opening = open_once(path, table, output, new_file_only);
        if (opening == OPENING_DONE || opening == OPENING_FAILED) {
            return opening == OPENING_DONE;
        }
    }
    // A file that stays without a link has lost its name for good.
    output.refusal = opening == OPENING_REPLACED ? OPEN_REFUSED_REPLACED_WHILE_OPENING : OPEN_NOT_REFUSED;
    return false;
}

} // namespace

bool open_output(const char* path, std::FILE* table, std::size_t whole_unit, OutputFile& output)
{
    return open_output_by(path, table, whole_unit, output, false);
}

bool open_new_output(const char* path, std::size_t whole_unit, OutputFile& output)
{
    // Nothing is opened that is not an ordinary file of one name, or none:
    // a pipe would be waited for, a device written in place.
    struct stat status {};
    if (stat(path, &status) == 0 && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
        return false;
    }
    return open_output_by(path, nullptr, whole_unit, output, true);
}

Placement put_new_file_in_place(OutputFile& output)
{
    int descriptor = fileno(output.stream);
    // On the disk before any name leads to it, so that a crash after the
    // rename cannot leave weapon.dat empty.
    if (fdatasync(descriptor) != 0) {
        return NEW_FILE_NOT_PLACED;
    }
    bool linked_as_weapon_dat = false;
    struct stat made {};
    if (output.unnamed && output.fresh) {
        // Nothing to replace: the file takes the name at once, and never
        // under one that could be left behind.
        char link[DESCRIPTOR_PATH_SIZE];
        descriptor_path(descriptor, link);
        linked_as_weapon_dat = fstat(descriptor, &made) == 0 &&
                               linkat(AT_FDCWD, link, output.folder, output.file_path, AT_SYMLINK_FOLLOW) == 0;
        // Another run made weapon.dat meanwhile: this table takes its
        // place, as it would take an old one's.
        if (!linked_as_weapon_dat && errno != EEXIST) {
            return NEW_FILE_NOT_PLACED;
        }
        output.unnamed = !linked_as_weapon_dat;
    }
    if (output.unnamed && !name_new_file(output, descriptor)) {
        return NEW_FILE_NOT_PLACED;
    }
    int closed = std::fclose(output.stream);
    output.stream = nullptr;
    if (closed != 0) {
        struct stat named {};
        // Named already, the new table goes again, unless another run has
        // put its own in its place meanwhile.
        if (linked_as_weapon_dat && fstatat(output.folder, output.file_path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(named, made)) {
            unlinkat(output.folder, output.file_path, 0);
        }
        return NEW_FILE_NOT_PLACED;
    }
    if (!linked_as_weapon_dat) {
        // Once renamed, the name the handler knows may be another file's.
        hold_ending_signals();
        bool renamed = renameat(output.folder, output.new_path, output.folder, output.file_path) == 0;
        if (renamed) {
            output.new_path[0] = 0;
            register_removal_on_end(nullptr);
        }
        release_ending_signals();
        if (!renamed) {
            return NEW_FILE_NOT_PLACED;
        }
    }
    // The new name is on the disk only once the folder is. A folder that
    // this user may not read cannot be synced, and there the rename may
    // not survive a crash; a file system that cannot sync a folder (FUSE,
    // some NTFS drivers) says so.
    int readable = readable_folder(output.folder);
    bool durable = readable < 0 ? errno == EACCES : fsync(readable) == 0 || errno == EINVAL || errno == ENOSYS;
    if (readable >= 0) {
        close(readable);
    }
    close_folder(output);
    return durable ? NEW_FILE_PLACED : NEW_FILE_PLACED_NOT_DURABLE;
}

bool finish_in_place(std::FILE* stream)
{
    int descriptor = fileno(stream);
    struct stat status {};
    // A pipe or a terminal holds nothing to sync.
    bool synced = fstat(descriptor, &status) == 0 &&
                  (!(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) || fdatasync(descriptor) == 0);
    return std::fclose(stream) == 0 && synced;
}

void remove_new_file(OutputFile& output)
{
    // An unnamed one is gone with its descriptor.
    if (output.new_path[0] != 0) {
        unlinkat(output.folder, output.new_path, 0);
        output.new_path[0] = 0;
    }
    close_folder(output);
}

bool cut_to_whole_units(std::FILE* stream, std::size_t unit)
{
    int descriptor = fileno(stream);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return ftruncate(descriptor, status.st_size - status.st_size % static_cast<off_t>(unit)) == 0;
}
