// Finding a file for a run as root one name at a time, so that a link
// that another user could have planted leads it nowhere of someone
// else's. POSIX only; runs by other users leave the links to the kernel,
// which follows them with the user's own rights.
//
// A link is followed only when root owns it, or when its owner owns what
// it names (the file or folder its text leads to, through any further
// links): another user's link can then lead a root run only to that
// user's own files. A /proc/self/fd/N link, which names an open file and
// no path, is opened by the kernel and judged by the file it opens. A
// file with more than one hard link, in a folder that root does not own,
// is refused unless the folder's owner owns it: where the kernel lets
// anyone link any file (fs.protected_hardlinks 0), such a name may be
// another user's link to a file of root's.
#pragma once

#include "open_refusal.h"

#include <climits>
#include <sys/stat.h>

// As many links as the kernel follows in one path (its MAXSYMLINKS):
// more go round in a loop, or were made to.
inline constexpr int LINKS_FOLLOWED_MAX = 40;

// Each time a name is found leading to another file than the one just
// opened, another program has put a file in its place meanwhile, as
// every run of the converter does at its end. One more try for each of
// that many other runs at once in the same folder.
inline constexpr int REPLACED_WHILE_OPENING_TRIES = 64;

struct WalkedFile {
    int folder; // O_PATH: the folder that holds `name`
    char name[NAME_MAX + 1];
    int file;            // O_PATH: what `name` leads to; -1 when nothing has that name
    struct stat status;  // the file's, when there is one
    bool through_kernel; // `name` is a /proc descriptor link, which the kernel follows
};

enum WalkOutcome {
    WALK_FOUND,
    WALK_FAILED,  // errno tells why
    WALK_REFUSED, // the refusal tells why
};

// Follows `path`, relative to the current folder, as a root run may. On
// WALK_FOUND, `walked` holds what it found, to be let go with
// close_walked; a last name that leads nowhere is found with file -1
// when `absent_allowed`, and fails with ENOENT otherwise, as does a link
// that leads nowhere.
WalkOutcome walk_links(const char* path, bool absent_allowed, WalkedFile& walked, OpenRefusal& refusal);

// Opens the file found with `flags`, following no further link but a
// /proc descriptor link, and checks that the name still leads to it.
// Returns the descriptor, or -1 with errno set or with `refusal`
// OPEN_REFUSED_REPLACED_WHILE_OPENING when the name now leads elsewhere.
int open_walked(const WalkedFile& walked, int flags, OpenRefusal& refusal);

void close_walked(WalkedFile& walked);
