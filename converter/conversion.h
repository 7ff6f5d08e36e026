// The conversion itself: every line of the table becomes one record.
#pragma once

#include <cstdio>

enum ConversionStatus {
    CONVERSION_DONE = 0,
    CONVERSION_READ_FAILED = -1,  // a read of the table failed part way
    CONVERSION_WRITE_FAILED = -2, // a write or the final flush of the output failed
};

// Scans `table` line by line into one WeaponRecord that starts as zero bytes
// and is never cleared, and appends each record's bytes to `output`, which
// must be unbuffered: the records are gathered into large blocks here.
// Stops at the first failure. After a failed read, the line that it cut
// yields no record, and the records of the lines before it are written
// out. Closes neither stream.
ConversionStatus convert_table(std::FILE* table, std::FILE* output);
