/*
 * Turns a command line into a list of tables, answers the requests and errors that need no run,
 * and opens the tables for one that does. The CommandLine and `wrong` from read_table_arguments
 * are what answer_command_line takes. open_tables then appends one stream per table in the list's
 * order, so with a vector that starts empty one index serves both. Paths are opened as given,
 * while messages show the escaped name.
 */
#include "table_arguments.h"

#include "escaped_text.h"
#include "input_file.h"
#include "project_version.h"

#include <cerrno>
#include <csignal>
#include <cstring>

CommandLine read_table_arguments(int argc, char** argv, ProgramOption* options, std::size_t option_count,
                                 std::vector<TableArgument>& tables, const char** wrong)
{
    bool options_ended = false;
    // Holds for the next file only: `--text a b` reads a as text and leaves b to be judged. Of two
    // forms before one file the later wins, and a form given before `--` still reaches the first
    // file after it.
    TableForm form = TABLE_FORM_JUDGED;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (options_ended) {
            tables.push_back(TableArgument{word, form, escaped_text(word)});
            form = TABLE_FORM_JUDGED;
            continue;
        }
        if (std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 || is_windows_help(word)) {
            return COMMAND_LINE_HELP;
        } else if (std::strcmp(word, "--version") == 0) {
            return COMMAND_LINE_VERSION;
        } else if (std::strcmp(word, "--binary") == 0) {
            form = TABLE_FORM_STORED;
        } else if (std::strcmp(word, "--text") == 0) {
            form = TABLE_FORM_TEXT;
        } else if (ProgramOption* option = matching_option(word, options, option_count)) {
            if (take_option(*option, word, argc, argv, &i, wrong) != COMMAND_LINE_RUN) {
                return COMMAND_LINE_NO_VALUE;
            }
        } else if (word[0] == '-' && word[1] != '\0') {
            *wrong = word;
            return COMMAND_LINE_USAGE_ERROR;
        } else {
            // A lone "-" comes here too, since an option needs a second character.
            tables.push_back(TableArgument{word, form, escaped_text(word)});
            form = TABLE_FORM_JUDGED;
        }
    }
    return COMMAND_LINE_RUN;
}

int answer_command_line(CommandLine command, const char* program, const char* usage, const char* wrong)
{
#ifdef SIGXFSZ
    // Past a file size limit this signal would end the process; ignored, it lets the write fail
    // with an error instead. It is set before the switch so that it holds for a run as well.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    switch (command) {
    case COMMAND_LINE_HELP:
        std::fputs(usage, stdout);
        return end_output(program, EXIT_CLEAN);
    case COMMAND_LINE_VERSION:
        std::printf("%s %s\n", program, PROJECT_VERSION_TEXT);
        return end_output(program, EXIT_CLEAN);
    case COMMAND_LINE_USAGE_ERROR:
        std::fprintf(stderr, "%s: unknown option %s\n", program, escaped_text(wrong).c_str());
        std::fputs(usage, stderr);
        return EXIT_TROUBLE;
    case COMMAND_LINE_NO_VALUE:
        std::fprintf(stderr, "%s: %s takes a value\n", program, escaped_text(wrong).c_str());
        std::fputs(usage, stderr);
        return EXIT_TROUBLE;
    case COMMAND_LINE_RUN:
        break;
    }
    return -1;
}

bool open_tables(const char* program, const std::vector<TableArgument>& tables, std::vector<std::FILE*>& files)
{
    bool standard_input_taken = false;
    for (const TableArgument& table : tables) {
        bool standard_input = std::strcmp(table.path, "-") == 0;
        // Two tables on one stream would each get only part of its bytes.
        if (standard_input && standard_input_taken) {
            std::fprintf(stderr, "%s: standard input (-) can be read as one table only\n", program);
            close_tables(files);
            return false;
        }
        standard_input_taken = standard_input_taken || standard_input;
        OpenRefusal refusal = OPEN_NOT_REFUSED;
        std::FILE* file = standard_input ? open_standard_input() : open_input(table.path, refusal);
        if (file == nullptr) {
            // errno counts only when open_input gave no refusal of its own. It is read before the
            // message is printed and the files are closed, as both may change it.
            const char* reason = refusal != OPEN_NOT_REFUSED ? open_refusal_text(refusal) : std::strerror(errno);
            std::fprintf(stderr, "%s: cannot open %s: %s\n", program, table.shown.c_str(), reason);
            close_tables(files);
            return false;
        }
        files.push_back(file);
    }
    return true;
}

// The null test is needed because fclose does not take a null pointer. The emptied vector leaves a
// second call nothing to close.
void close_tables(std::vector<std::FILE*>& files)
{
    for (std::FILE* file : files) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    files.clear();
}

void tell_lines_not_as_written(const char* program, const TableArgument& table, const TableInput& input)
{
    if (!input.text || input.lines_not_as_written == 0) {
        return;
    }
    // The count picks the wording: 1 gives "1 line" and "converts it", 3 gives "3 lines" and
    // "converts them".
    unsigned long lines = input.lines_not_as_written;
    std::fprintf(stderr,
                 "%s: %s: %lu line%s would not convert as written; read as convert_weapons converts %s "
                 "(check_weapons %s tells why)\n",
                 program, table.shown.c_str(), lines, lines == 1 ? "" : "s", lines == 1 ? "it" : "them",
                 table.shown.c_str());
}
