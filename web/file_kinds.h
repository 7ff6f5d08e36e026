// What a dropped file is, by check_weapons' own judgement of it: its
// report on the file's first block, where a weapon.dat is "binary data",
// a spreadsheet's Unicode text is UTF-16 and its workbook a zip archive,
// and a row of a sheet's cells has its fields separated by commas or
// semicolons, not white space.
#pragma once

#include <string_view>

enum FileKind {
    FILE_IS_TABLE = 0,   // a w.txt, or anything else: check_weapons tells why
    FILE_IS_RECORDS = 1, // a weapon.dat
    FILE_IS_SHEET = 2,   // a CSV or TSV, or a workbook: import_weapons tells why
};

// The kind of the file shown as `shown_file` by `report`, what
// check_weapons --all wrote of it.
FileKind file_kind_by_report(std::string_view report, std::string_view shown_file);
