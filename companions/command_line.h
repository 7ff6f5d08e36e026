// What the companion programs share: their command line and how they show
// bytes from a file in a report.
#pragma once

#include <cstddef>
#include <cstdio>

// The programs' exit statuses.
inline constexpr int EXIT_CLEAN = 0;    // nothing to report
inline constexpr int EXIT_PROBLEMS = 1; // something was reported
inline constexpr int EXIT_TROUBLE = 2;  // a usage error, or a file that cannot be read

enum CommandLine {
    COMMAND_LINE_RUN = 0,          // `*file` names the file to read
    COMMAND_LINE_HELP = 1,         // -h or --help
    COMMAND_LINE_USAGE_ERROR = -1, // an unknown option or a second file name
};

// Reads `[-h | --help] [--] [FILE]`. `*file` keeps its value when no file
// is named. "--" ends the options, for a file whose name starts with "-".
CommandLine read_command_line(int argc, char** argv, const char** file);

struct Companion {
    const char* name;         // for messages: "check_weapons"
    const char* default_file; // read when the command line names none
    const char* usage;        // the text -h prints
};

// Reads the command line and opens the file it names as bytes. Returns the
// file, or null when the program is to end with `*exit_status`: EXIT_CLEAN
// after printing the usage for -h, EXIT_TROUBLE after a usage error or a
// file that cannot be opened, each told on standard error.
std::FILE* open_named_file(int argc, char** argv, const Companion& companion, const char** path, int* exit_status);

// Quotes at most this many bytes, so that a report line stays short.
inline constexpr std::size_t QUOTE_LIMIT = 20;

// Writes `bytes` between double quotes, control bytes (below 0x20, and
// 0x7F) as \xNN so that no terminal control code reaches the screen, and
// "..." behind the quote when `cut` or when there are more than QUOTE_LIMIT.
void write_quoted(std::FILE* out, const unsigned char* bytes, std::size_t length, bool cut);

// True for the bytes that write_quoted shows as \xNN.
bool is_control_byte(unsigned char byte);
