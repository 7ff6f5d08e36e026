// Why a program refuses to open a file that the system itself would
// open, told after the file's name: "error opening weapon.dat: ...".
#pragma once

enum OpenRefusal {
    OPEN_NOT_REFUSED,                       // none of these: errno tells why an open failed
    OPEN_REFUSED_LINK_OF_ANOTHER_USER,      // a root run met a link that another user may have planted
    OPEN_REFUSED_HARD_LINK_OF_ANOTHER_USER, // a root run met a second name for a file, in a folder not the file owner's
    OPEN_REFUSED_NOT_A_FILE_FOR_A_TABLE,    // a block device, or a file of the kernel's own (proc, sysfs)
    OPEN_REFUSED_REPLACED_WHILE_OPENING,    // other programs kept putting another file in the name's place
    OPEN_REFUSED_HELD_BY_ANOTHER_PROGRAM, // Windows: another program has it open, shared with no one who would replace
                                          // it
    OPEN_REFUSED_FOLDER_PATH_TOO_LONG,    // Windows: the run could not be started in its folder, whose path is too long
};

// The words that tell the refusal, with no colon before them; "" for
// OPEN_NOT_REFUSED.
const char* open_refusal_text(OpenRefusal refusal);
