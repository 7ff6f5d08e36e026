// The fast path of the line scan, for a line that lies whole in memory
// with its line feed and SCAN_SLACK bytes behind it. The line feed then
// stops every loop, so none of them checks for the end of the bytes, and
// names and digits are read a word at a time. It stores exactly what the
// exact scan (line_scan.cpp) stores; the tests and the fuzz target hold the
// two to that. Internal to record/.
#pragma once

#include "weapon_record.h"

// Scans the line at `next` into `record` and returns what
// parse_weapon_line returns. `stop` is set to where the scan stopped, at or
// before the line's line feed.
int scan_whole_line(const unsigned char* next, WeaponRecord& record, const unsigned char*& stop);
