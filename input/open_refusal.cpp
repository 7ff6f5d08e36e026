/*
 * Maps a refusal to a string literal, which the caller must not free. The switch has no default,
 * so a compiler that warns of unhandled enumerators can point out a new refusal without words; a
 * value with no case gets the empty string.
 */
#include "open_refusal.h"

const char* open_refusal_text(OpenRefusal refusal)
{
    switch (refusal) {
    case OPEN_NOT_REFUSED:
        break;
    case OPEN_REFUSED_LINK_OF_ANOTHER_USER:
        return "a link owned by another user (make the link as root, or run in the folder it leads to)";
    case OPEN_REFUSED_HARD_LINK_OF_ANOTHER_USER:
        return "a hard link to a file that the folder's owner does not own (copy the file instead)";
    case OPEN_REFUSED_NOT_A_FILE_FOR_A_TABLE:
        return "not a file for a table";
    case OPEN_REFUSED_REPLACED_WHILE_OPENING:
        return "it was replaced while opening";
    case OPEN_REFUSED_HELD_BY_ANOTHER_PROGRAM:
        return "another program has it open (is the game running?)";
    case OPEN_REFUSED_FOLDER_PATH_TOO_LONG:
        return "the folder's path is too long";
    }
    return "";
}
