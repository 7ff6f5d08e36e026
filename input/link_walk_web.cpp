// The web page's module counts as root to itself, but its in-memory file
// system has no other users and no links that one could plant. Nothing
// the page runs writes a file by the careful replacement (it never asks
// dump_weapons for -o), so no walk is ever needed there; one asked for
// fails as not supported.
#include "link_walk.h"

#include <cerrno>

WalkOutcome walk_links(const char* /*path*/, bool /*absent_allowed*/, WalkedFile& walked, OpenRefusal& refusal)
{
    walked.folder = -1;
    walked.file = -1;
    refusal = OPEN_NOT_REFUSED;
    errno = ENOTSUP;
    return WALK_FAILED;
}

int open_walked(const WalkedFile& /*walked*/, int /*flags*/, OpenRefusal& refusal)
{
    refusal = OPEN_NOT_REFUSED;
    errno = ENOTSUP;
    return -1;
}

void close_walked(WalkedFile& walked)
{
    walked.folder = -1;
    walked.file = -1;
}
