// What the web page runs of the programs' own code, in a WebAssembly
// module (weapons.js), on files in the module's in-memory file system.
//
// The page runs each program as a process runs: in a fresh instance of
// the module for each run, with its statics as a new process has them and
// a standard output of its own, which the program closes as it ends.
// Each run sends standard output and standard error into files that the
// page then reads, so that what the page shows and saves is byte for byte
// what the program writes to a file. File names are relative to the
// current folder, as a person in a terminal names them.
#pragma once

extern "C" {

// `check_weapons --all -- TABLE`, its report into the file `report`, its
// standard error into `messages`. Returns its exit status.
int run_check_weapons(const char* table, const char* report, const char* messages);

// What the file `file` is (file_kinds.h), by `check_weapons --all -- FILE`
// on it, its report into `report`, its standard error into `messages`.
// Returns a FileKind.
int judge_file(const char* file, const char* report, const char* messages);

// `dump_weapons -- RECORDS`, the dump into `dump`, the records' problems
// into `messages`. Returns its exit status.
int run_dump_weapons(const char* records, const char* dump, const char* messages);

// `dump_weapons --csv -- RECORDS`, the sheet into `sheet` (a file, so with
// its byte-order mark as the program writes one), the names' warnings into
// `messages`. Returns its exit status.
int run_dump_sheet(const char* records, const char* sheet, const char* messages);

// `import_weapons --all -o - -- SHEET`, the w.txt into `table`, its report
// into `messages`. Returns its exit status.
int run_import_weapons(const char* sheet, const char* table, const char* messages);

// `diff_weapons [--columns COLUMNS] -- OLD NEW`, its report into
// `report`, its standard error into `messages`; no --columns when
// `columns` is empty. Returns its exit status.
int run_diff_weapons(const char* old_table, const char* new_table, const char* columns, const char* report,
                     const char* messages);

// `merge_weapons -o OUT [--prefer PREFER] -- BASE MOD...`, its report into
// `report`, its standard error into `messages`; no --prefer when `prefer`
// is empty. `tables` names a file that holds BASE and each MOD, each name
// ended by a zero byte. Returns its exit status, or EXIT_TROUBLE when the
// names cannot be read.
int run_merge_weapons(const char* out, const char* prefer, const char* tables, const char* report,
                      const char* messages);

// The rows of the sheet `sheet` (sheet_rows.h) into `lines`, `texts` and
// `text_ends`. Returns the number of rows, or -1.
long lay_out_sheet_rows(const char* sheet, const char* lines, const char* texts, const char* text_ends);

// convert_weapons' conversion of `table` into `converted`, opened as the
// converter opens w.txt and writes weapon.dat: the same bytes. Returns a
// ConversionStatus (conversion.h), or CONVERSION_NOT_OPENED.
int run_conversion(const char* table, const char* converted);
inline constexpr int CONVERSION_NOT_OPENED = -3;

// The rows of the weapon.dat `records` (table_rows.h) into `names` and
// `name_ends`. Returns the number of rows, or -1 when they cannot be
// written.
long lay_out_rows(const char* records, const char* names, const char* name_ends);

// The lines of `report`, which a run on `file` wrote, marked into `marks`
// (report_lines.h); `about` a ReportAbout. Returns the number of lines,
// or -1.
long mark_report(const char* report, const char* file, int about, const char* marks);
}
