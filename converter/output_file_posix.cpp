#include "output_file.h"

#include "ending_signals.h"
#include "weapon_record.h"

#include <cerrno>
#include <climits>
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

std::string folder_of(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that `path` leads to through its symbolic links, which may not
// exist yet: the name that the new file must take.
std::string follow_links(const char* path)
{
    std::string file = path;
    for (int hop = 0; hop < LINK_HOPS_LIMIT; ++hop) {
        struct stat status {};
        if (lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(file.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
            break;
        }
        std::string link(target, static_cast<std::size_t>(length));
        file = link[0] == '/' ? link : folder_of(file) + link;
    }
    return file;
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
    output.new_path = folder_of(output.file_path) + NEW_FILE_NAME;
    remove_if_ended(output.new_path.c_str());
    int descriptor = mkstemp(output.new_path.data());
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
        unlink(output.new_path.c_str());
        remove_if_ended(nullptr);
        return -1;
    }
    return descriptor;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whole records only: a failure part way may have left part of one.
bool cut_to_whole_records(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return ftruncate(descriptor, status.st_size - status.st_size % static_cast<off_t>(RECORD_SIZE)) == 0;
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
    output.file_path = follow_links(path);

    // Opening the old file for writing tells whether the user may write
    // it; a rename would replace it without asking, for root at least.
    int old_file = open(output.file_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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

bool finish_output(OutputFile& output)
{
    int closed = std::fclose(output.stream);
    output.stream = nullptr;
    if (!output.replacing) {
        return closed == 0;
    }
    if (closed != 0 || rename(output.new_path.c_str(), output.file_path.c_str()) != 0) {
        abandon_output(output);
        return false;
    }
    remove_if_ended(nullptr);
    return true;
}

void abandon_output(OutputFile& output)
{
    if (output.stream != nullptr) {
        // The failure is told already; a file that cannot be cut stays as it is.
        if (!output.replacing) {
            cut_to_whole_records(fileno(output.stream));
        }
        std::fclose(output.stream);
        output.stream = nullptr;
    }
    if (output.replacing) {
        unlink(output.new_path.c_str());
        remove_if_ended(nullptr);
    }
}
