/*
 * Scans a companion program's arguments, opens the one input file they settle on, and prints file
 * bytes in quoted, readable form. The default path is stored before the scan and replaced only
 * when a file is named; the scan's result then decides between printing the usage and opening the
 * file.
 */
#include "command_line.h"

#include "table_files.h"

#include <cerrno>
#include <cstring>

CommandLine read_command_line(int argc, char** argv, const char** file)
{
    bool options_ended = false;
    bool file_named = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!options_ended && std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0)) {
            return COMMAND_LINE_HELP;
        } else if ((!options_ended && word[0] == '-' && word[1] != '\0') || file_named) {
            return COMMAND_LINE_USAGE_ERROR; // an unknown option, or a second file
        } else {
            *file = word;
            // A lone "-" gets here too, since an option needs a character after the dash.
            file_named = true;
        }
    }
    return COMMAND_LINE_RUN;
}

std::FILE* open_named_file(int argc, char** argv, const Companion& companion, const char** path, int* exit_status)
{
    *path = companion.default_file;
    switch (read_command_line(argc, argv, path)) {
    case COMMAND_LINE_HELP:
        std::fputs(companion.usage, stdout);
        *exit_status = EXIT_CLEAN;
        return nullptr;
    case COMMAND_LINE_USAGE_ERROR:
        std::fputs(companion.usage, stderr);
        *exit_status = EXIT_TROUBLE;
        return nullptr;
    case COMMAND_LINE_RUN:
        break;
    }
    std::FILE* file = open_input(*path);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", companion.name, *path, std::strerror(errno));
        *exit_status = EXIT_TROUBLE;
    }
    return file;
}

// Bytes of 0x80 and above do not count as control bytes, so UTF-8 text goes out unchanged.
bool is_control_byte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

void write_quoted(std::FILE* out, const unsigned char* bytes, std::size_t length, bool cut)
{
    std::fputc('"', out);
    // With 25 bytes the first 20 are shown and dots follow; with exactly 20, dots come only when
    // `cut` is set.
    std::size_t shown = length < QUOTE_LIMIT ? length : QUOTE_LIMIT;
    for (std::size_t i = 0; i < shown; ++i) {
        if (is_control_byte(bytes[i])) {
            std::fprintf(out, "\\x%02X", bytes[i]);
        } else {
            std::fputc(bytes[i], out);
        }
    }
    std::fputc('"', out);
    if (cut || length > QUOTE_LIMIT) {
        std::fputs("...", out);
    }
}
