// Where each line of a program's report starts, and which line of the
// table (or which record of the weapon.dat) it tells of, so that the page
// shows each message beside its row without reading the text itself.
//
// check_weapons writes "FILE:LINE: message" for a line and "FILE: message"
// for the whole table; dump_weapons "FILE: record N: message";
// import_weapons "FILE:LINE:COLUMN: message" for a cell and
// "FILE:LINE: message" for a row, LINE the line of the sheet the row starts
// on. FILE is the file's name as the programs show it (escaped_text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What a report's lines tell of.
enum ReportAbout {
    REPORT_ABOUT_LINES = 0,      // check_weapons
    REPORT_ABOUT_RECORDS = 1,    // dump_weapons
    REPORT_ABOUT_SHEET_ROWS = 2, // import_weapons: the message after the column
};

// One mark a line, written as three 32-bit little-endian numbers: the
// line or record told of (0 for the whole file), where the report line
// starts and where its message starts. Each report line ends in a line
// feed, the next one starting after it.
inline constexpr int REPORT_MARK_NUMBERS = 3;

// Reads the report from `report`, which a run on the file shown as
// `shown_file` wrote, and writes each line's mark to `marks`. Returns the
// number of lines, or -1 when a read or a write failed.
long write_report_marks(std::FILE* report, const std::string& shown_file, ReportAbout about, std::FILE* marks);
