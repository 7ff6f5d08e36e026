// The command line of a companion that reads several tables:
// `[-h | --help | --version] [OPTION...] [--] [--binary | --text] FILE...`,
// the options in any order and between the files, each --binary or
// --text forcing the form of the file after it.
#pragma once

#include "companion.h"
#include "table_input.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct TableArgument {
    const char* path; // "-" is standard input
    TableForm form;
    std::string shown; // the name, escaped for the terminal
};

// Reads the command line into `tables`. After a usage error `*wrong` is
// the word at fault.
CommandLine read_table_arguments(int argc, char** argv, ProgramOption* options, std::size_t option_count,
                                 std::vector<TableArgument>& tables, const char** wrong);

// Tells what the command line asks for other than a run, as
// open_named_file does: returns the exit status, or -1 for a run.
int answer_command_line(CommandLine command, const char* program, const char* usage, const char* wrong);

// Opens each table, "-" as standard input (once). Returns false, told on
// standard error, when one cannot be opened; those opened are closed.
bool open_tables(const char* program, const std::vector<TableArgument>& tables, std::vector<std::FILE*>& files);

// Closes every file that open_tables opened, but for those the caller
// has taken (set to null).
void close_tables(std::vector<std::FILE*>& files);

// Tells, once for each text table that would not convert as written, how
// many of its lines are so and how to see why.
void tell_lines_not_as_written(const char* program, const TableArgument& table, const TableInput& input);
