#include "page_runs.h"

#include "companion.h"
#include "conversion.h"
#include "escaped_text.h"
#include "file_kinds.h"
#include "input_file.h"
#include "report_lines.h"
#include "sheet_rows.h"
#include "table_rows.h"

#include <cstdio>
#include <string>
#include <vector>

// Each program's companion_main, renamed for this module alone by the web
// build, so that all of them live in one module.
int check_weapons_main(int argc, char** argv);
int dump_weapons_main(int argc, char** argv);
int import_weapons_main(int argc, char** argv);
int diff_weapons_main(int argc, char** argv);
int merge_weapons_main(int argc, char** argv);

namespace {

// Standard output and standard error into files, before the run writes to
// either; the run closes standard output itself.
bool send_output_to(const char* output, const char* messages)
{
    return std::freopen(output, "wb", stdout) != nullptr && std::freopen(messages, "wb", stderr) != nullptr;
}

// The bytes of the file at `path`. False when it cannot be read.
bool read_whole_file(const char* path, std::string& text)
{
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        return false;
    }
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        text.append(block, got);
    }
    bool read = std::ferror(in) == 0;
    std::fclose(in);
    return read;
}

// The names in the file `list`, each ended by a zero byte, after those
// already in `arguments`. False when it cannot be read.
bool read_names(const char* list, std::vector<std::string>& arguments)
{
    std::string text;
    bool read = read_whole_file(list, text);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            return false;
        }
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return read;
}

// Runs `program_main` with `arguments` as its command line, its name first.
int run_with(int (*program_main)(int, char**), std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int status = program_main(static_cast<int>(arguments.size()), argv.data());
    std::fflush(stderr);
    return status;
}

} // namespace

int run_check_weapons(const char* table, const char* report, const char* messages)
{
    if (!send_output_to(report, messages)) {
        return EXIT_TROUBLE;
    }
    std::vector<std::string> arguments{"check_weapons", "--all", "--", table};
    return run_with(check_weapons_main, arguments);
}

int judge_file(const char* file, const char* report, const char* messages)
{
    run_check_weapons(file, report, messages);
    // A report that cannot be read is judged as far as it was read: as
    // nothing when it was never opened, which is a table's judgement.
    std::string text;
    read_whole_file(report, text);
    return file_kind_by_report(text, escaped_text(file));
}

int run_dump_weapons(const char* records, const char* dump, const char* messages)
{
    if (!send_output_to(dump, messages)) {
        return EXIT_TROUBLE;
    }
    std::vector<std::string> arguments{"dump_weapons", "--", records};
    return run_with(dump_weapons_main, arguments);
}

int run_dump_sheet(const char* records, const char* sheet, const char* messages)
{
    if (!send_output_to(sheet, messages)) {
        return EXIT_TROUBLE;
    }
    std::vector<std::string> arguments{"dump_weapons", "--csv", "--", records};
    return run_with(dump_weapons_main, arguments);
}

int run_import_weapons(const char* sheet, const char* table, const char* messages)
{
    // "-o -": the w.txt goes through standard output into `table`, the
    // same bytes that -o writes into a file.
    if (!send_output_to(table, messages)) {
        return EXIT_TROUBLE;
    }
    std::vector<std::string> arguments{"import_weapons", "--all", "-o", "-", "--", sheet};
    return run_with(import_weapons_main, arguments);
}

int run_diff_weapons(const char* old_table, const char* new_table, const char* columns, const char* report,
                     const char* messages)
{
    if (!send_output_to(report, messages)) {
        return EXIT_TROUBLE;
    }
    std::vector<std::string> arguments{"diff_weapons"};
    if (*columns != 0) {
        arguments.insert(arguments.end(), {"--columns", columns});
    }
    arguments.insert(arguments.end(), {"--", old_table, new_table});
    return run_with(diff_weapons_main, arguments);
}

int run_merge_weapons(const char* out, const char* prefer, const char* tables, const char* report, const char* messages)
{
    std::vector<std::string> arguments{"merge_weapons", "-o", out};
    if (*prefer != 0) {
        arguments.insert(arguments.end(), {"--prefer", prefer});
    }
    arguments.emplace_back("--");
    if (!read_names(tables, arguments) || !send_output_to(report, messages)) {
        return EXIT_TROUBLE;
    }
    return run_with(merge_weapons_main, arguments);
}

long lay_out_sheet_rows(const char* sheet, const char* lines, const char* texts, const char* text_ends)
{
    std::FILE* in = std::fopen(sheet, "rb");
    std::FILE* lines_out = std::fopen(lines, "wb");
    std::FILE* texts_out = std::fopen(texts, "wb");
    std::FILE* ends_out = std::fopen(text_ends, "wb");
    long rows = in != nullptr && lines_out != nullptr && texts_out != nullptr && ends_out != nullptr
                    ? write_sheet_rows(in, lines_out, texts_out, ends_out)
                    : -1;
    for (std::FILE* file : {in, lines_out, texts_out, ends_out}) {
        if (file != nullptr && std::fclose(file) != 0) {
            rows = -1;
        }
    }
    return rows;
}

int run_conversion(const char* table, const char* converted)
{
    OpenRefusal refusal = OPEN_NOT_REFUSED;
    std::FILE* input = open_input(table, refusal);
    if (input == nullptr) {
        return CONVERSION_NOT_OPENED;
    }
    std::FILE* output = std::fopen(converted, "wb");
    if (output == nullptr) {
        std::fclose(input);
        return CONVERSION_NOT_OPENED;
    }
    // convert_table gathers the records itself.
    std::setvbuf(output, nullptr, _IONBF, 0);
    ConversionStatus status = convert_table(input, output);
    std::fclose(input);
    if (std::fclose(output) != 0 && status == CONVERSION_DONE) {
        status = CONVERSION_WRITE_FAILED;
    }
    return status;
}

long lay_out_rows(const char* records, const char* names, const char* name_ends)
{
    std::FILE* in = std::fopen(records, "rb");
    std::FILE* names_out = std::fopen(names, "wb");
    std::FILE* ends_out = std::fopen(name_ends, "wb");
    long rows =
        in != nullptr && names_out != nullptr && ends_out != nullptr ? write_table_rows(in, names_out, ends_out) : -1;
    for (std::FILE* file : {in, names_out, ends_out}) {
        if (file != nullptr && std::fclose(file) != 0) {
            rows = -1;
        }
    }
    return rows;
}

long mark_report(const char* report, const char* file, int about, const char* marks)
{
    std::FILE* in = std::fopen(report, "rb");
    std::FILE* out = std::fopen(marks, "wb");
    long lines = in != nullptr && out != nullptr
                     ? write_report_marks(in, escaped_text(file), static_cast<ReportAbout>(about), out)
                     : -1;
    for (std::FILE* opened : {in, out}) {
        if (opened != nullptr && std::fclose(opened) != 0) {
            lines = -1;
        }
    }
    return lines;
}
