#include "output_file.h"

#include "ending_signals.h"
#include "output_file_platform.h"
#include "weapon_record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t NEW_FILE_MODE = 0666; // narrowed by the user's umask
constexpr mode_t PERMISSION_BITS = 07777;
// As the kernel counts the links of one path before it gives up (ELOOP).
constexpr int LINK_HOPS_LIMIT = 40;
// A dot keeps the new file out of a plain listing while it is written.
constexpr const char* NEW_FILE_NAME = ".weapon.dat-XXXXXX";

// The length of the folder part of `path`, its last slash included.
std::size_t folder_length(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// Sets `file` to the file that `path` leads to through its symbolic
// links, which may not exist yet: the name that the new file must take.
// False when that path does not fit.
bool follow_links(const char* path, char (&file)[OUTPUT_PATH_SIZE])
{
    if (std::snprintf(file, sizeof file, "%s", path) >= static_cast<int>(sizeof file)) {
        return false;
    }
    for (int hop = 0; hop < LINK_HOPS_LIMIT; ++hop) {
        struct stat status {};
        if (lstat(file, &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        char target[OUTPUT_PATH_SIZE];
        ssize_t length = readlink(file, target, sizeof target - 1);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target - 1) {
            return false;
        }
        target[length] = 0;
        // A relative link is read from the link's own folder.
        std::size_t kept = target[0] == '/' ? 0 : folder_length(file);
        if (kept + static_cast<std::size_t>(length) >= sizeof file) {
            return false;
        }
        std::memcpy(file + kept, target, static_cast<std::size_t>(length) + 1);
    }
    return true;
}

mode_t fresh_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return NEW_FILE_MODE & ~mask;
}

// Creates the new file beside `file_path` and gives it `mode`, and
// `owner`'s owner and group when there is an old file. Returns its
// descriptor, or -1 with the new file gone when that cannot be done.
int create_new_file(OutputFile& output, const struct stat* owner, mode_t mode)
{
    // The name is known to the signal handler before the file exists, so
    // that no moment is left in which it would not be removed.
    auto folder = static_cast<int>(folder_length(output.file_path));
    if (std::snprintf(output.new_path, sizeof output.new_path, "%.*s%s", folder, output.file_path, NEW_FILE_NAME) >=
        static_cast<int>(sizeof output.new_path)) {
        return -1;
    }
    remove_if_ended(output.new_path);
    int descriptor = mkstemp(output.new_path);
    if (descriptor < 0) {
        remove_if_ended(nullptr);
        return -1;
    }
    struct stat created {};
    bool given = fstat(descriptor, &created) == 0;
    if (given && owner != nullptr && (created.st_uid != owner->st_uid || created.st_gid != owner->st_gid)) {
        given = fchown(descriptor, owner->st_uid, owner->st_gid) == 0;
    }
    // After the owner, since changing it may clear set-id bits.
    if (!given || fchmod(descriptor, mode) != 0) {
        close(descriptor);
        unlink(output.new_path);
        remove_if_ended(nullptr);
        return -1;
    }
    return descriptor;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool open_stream(OutputFile& output, int descriptor)
{
    output.stream = fdopen(descriptor, "wb");
    if (output.stream == nullptr) {
        close(descriptor);
        return false;
    }
    std::setvbuf(output.stream, nullptr, _IONBF, 0);
    return true;
}

} // namespace

bool open_output(const char* path, std::FILE* table, OutputFile& output)
{
    output.stream = nullptr;
    output.replacing = false;
    if (!follow_links(path, output.file_path)) {
        errno = ENAMETOOLONG;
        return false;
    }

    // Opening the old file for writing tells whether the user may write
    // it; a rename would replace it without asking, for root at least.
    int old_file = open(output.file_path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (old_file < 0) {
        if (errno != ENOENT) {
            return false;
        }
        int fresh = create_new_file(output, nullptr, fresh_file_mode());
        output.replacing = fresh >= 0;
        return fresh >= 0 && open_stream(output, fresh);
    }

    struct stat old_status {};
    struct stat table_status {};
    if (fstat(old_file, &old_status) != 0 || fstat(fileno(table), &table_status) != 0 ||
        same_file(old_status, table_status)) {
        close(old_file);
        return false;
    }
    if (S_ISREG(old_status.st_mode) && old_status.st_nlink == 1) {
        int fresh = create_new_file(output, &old_status, old_status.st_mode & PERMISSION_BITS);
        if (fresh >= 0) {
            close(old_file);
            output.replacing = true;
            return open_stream(output, fresh);
        }
    }
    // In place. Only an ordinary file has a length to empty.
    if (S_ISREG(old_status.st_mode) && ftruncate(old_file, 0) != 0) {
        close(old_file);
        return false;
    }
    return open_stream(output, old_file);
}

bool put_new_file_in_place(OutputFile& output)
{
    return rename(output.new_path, output.file_path) == 0;
}

void remove_new_file(OutputFile& output)
{
    unlink(output.new_path);
}

bool cut_to_whole_records(std::FILE* stream)
{
    int descriptor = fileno(stream);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return ftruncate(descriptor, status.st_size - status.st_size % static_cast<off_t>(RECORD_SIZE)) == 0;
}
