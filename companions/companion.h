// What the companion programs share: their exit statuses, their
// command line, and how they end their output.
#pragma once

#include <cstddef>
#include <cstdio>

// The programs' exit statuses.
inline constexpr int EXIT_CLEAN = 0;    // nothing to report
inline constexpr int EXIT_PROBLEMS = 1; // something was reported
inline constexpr int EXIT_TROUBLE = 2;  // a usage error, or a file that cannot be read or written

// Each program's own run, called by the entry point that the two share
// (companion_entry.cpp) with the command line as UTF-8 on every platform.
// Returns the exit status.
int companion_main(int argc, char** argv);

enum CommandLine {
    COMMAND_LINE_RUN = 0,          // `*file` names the file to read
    COMMAND_LINE_HELP = 1,         // -h or --help, and /? on Windows
    COMMAND_LINE_VERSION = 2,      // --version
    COMMAND_LINE_USAGE_ERROR = -1, // an unknown option or a second file name
    COMMAND_LINE_NO_VALUE = -2,    // an option that takes a value ends the command line
};

enum OptionValue {
    OPTION_ALONE,          // "--all"
    OPTION_WITH_VALUE,     // "-o FILE" or "-o=FILE"
    OPTION_OPTIONAL_VALUE, // "--csv" or "--csv=;"
};

// One of a program's own options, and what the command line said of it.
struct ProgramOption {
    const char* name; // "--all"
    OptionValue takes = OPTION_ALONE;
    bool given = false;          // the command line holds it
    const char* value = nullptr; // its value, the last one given
};

// Reads `[-h | --help | --version] [OPTION...] [--] [FILE]`, where each
// OPTION is one of the program's `options`, in any order and between
// them the file. `*file` keeps its value when no file is named. "--" ends
// the options, for a file whose name starts with "-". After a usage error
// `*wrong` is the word at fault.
CommandLine read_command_line(int argc, char** argv, const char** file, const char** wrong,
                              ProgramOption* options = nullptr, std::size_t option_count = 0);

// The option `option` that `word` gave, at argv[*index]: its value after
// "=", or for one that takes a value, the next word, when *index moves on
// to it. COMMAND_LINE_NO_VALUE, with `*wrong` the word, when no word is
// left for the value; else COMMAND_LINE_RUN.
CommandLine take_option(ProgramOption& option, const char* word, int argc, char** argv, int* index, const char** wrong);

// Tells `why` on standard error after the program's name, then its usage;
// returns EXIT_TROUBLE.
int usage_error(const char* program, const char* usage, const char* why);

// Whether `word` asks for the help as Windows programs do (/?); elsewhere
// it is a file name.
bool is_windows_help(const char* word);

// The option of `options` that `word` gives: its name alone, or, for one
// that takes a value, its name, "=" and the value; null for none.
ProgramOption* matching_option(const char* word, ProgramOption* options, std::size_t option_count);

struct Companion {
    const char* name;                 // for messages: "check_weapons"
    const char* default_file;         // read when the command line names none; null: a file must be named
    const char* usage;                // the text -h prints
    const char* option = nullptr;     // the program's own option, such as "--all", when it has just one
    bool* option_given = nullptr;     // set when the command line holds it
    ProgramOption* options = nullptr; // or its options
    std::size_t option_count = 0;
};

// Reads the command line and opens the file it names as bytes. Returns the
// file, or null when the program is to end with `*exit_status`: EXIT_CLEAN
// after printing the usage for -h or the version for --version,
// EXIT_TROUBLE after a usage error or a
// file that cannot be opened, each told on standard error. A write past
// the file-size limit is made to fail with an error, not a signal.
std::FILE* open_named_file(int argc, char** argv, const Companion& companion, const char** path, int* exit_status);

// True once a write to standard output has failed; the program then stops
// writing. Ask after each line.
bool output_failed();

// Closes standard output, the program's last use of it, and returns the
// program's status: `status` when everything written has gone out, or
// when the reader has closed the pipe (nothing to report: the program ends
// quietly, as a filter does); otherwise EXIT_TROUBLE, told on standard
// error with the reason.
int end_output(const char* program, int status);
