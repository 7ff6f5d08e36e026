// convert_weapons: asks for one key and, on C, converts "w.txt" in the
// current directory into "weapon.dat", one record a line.
#include "console_text.h"
#include "conversion.h"
#include "ending_signals.h"
#include "input_file.h"
#include "keystroke.h"
#include "output_file.h"
#include "weapon_record.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// The prompt's words are fixed, "W.txt" capital and all; the file opened
// is "w.txt", so where the file system tells case apart a "W.txt" is not
// read.
constexpr const char* PROMPT = "Press C to convert W.txt to weapon.dat";
constexpr const char* TABLE_PATH = "w.txt";
constexpr const char* OUTPUT_PATH = "weapon.dat";

// Room for the longest message.
constexpr std::size_t MESSAGE_SIZE = 128;

// Reports the failure; where the console would close with the program,
// it waits for a key first, so that the message can be read.
int fail(const char* message, const char* path = "", const char* reason = "")
{
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "%s%s%s", message, path, reason);
    write_line(stdout, line);
    std::fflush(stdout);
    hold_own_console_window();
    return EXIT_FAILURE;
}

// "error opening PATH", and why, where the program refused it itself.
int fail_opening(const char* path, const char* reason)
{
    char told[MESSAGE_SIZE];
    std::snprintf(told, sizeof told, reason[0] != 0 ? ": %s" : "%s", reason);
    return fail("error opening ", path, told);
}

} // namespace

#ifdef _WIN32
// The Windows build takes its command line as UTF-16, as the companions
// do, although it reads none.
int wmain()
#else
int main()
#endif
{
    catch_ending_signals();
    prepare_keystroke();
    if (!write_line(stdout, PROMPT) || std::fflush(stdout) != 0) {
        release_keystroke();
        return EXIT_FAILURE;
    }
    int key = read_keystroke();
    if (key == KEY_READ_FAILED || key == KEY_NONE) {
        // Nothing was pressed: a script that gave no key is told so. Nothing
        // for a person to read either: a key cannot come.
        write_line(stdout, "error reading the key");
        return EXIT_FAILURE;
    }
    if (key != 'C' && key != 'c') {
        return EXIT_SUCCESS;
    }

    OpenRefusal refusal = OPEN_NOT_REFUSED;
    std::FILE* table = open_input(TABLE_PATH, refusal);
    if (table == nullptr) {
        return fail_opening(TABLE_PATH, open_refusal_text(refusal));
    }
    static OutputFile output;
    if (!open_output(OUTPUT_PATH, table, RECORD_SIZE, output)) {
        std::fclose(table);
        return fail_opening(OUTPUT_PATH, open_refusal_text(output.refusal));
    }
    ConversionStatus status = convert_table(table, output.stream);
    std::fclose(table);
    if (status == CONVERSION_DONE) {
        return finish_output(output) ? EXIT_SUCCESS : fail("error writing ", OUTPUT_PATH);
    }
    abandon_output(output);
    return status == CONVERSION_READ_FAILED ? fail("error reading ", TABLE_PATH) : fail("error writing ", OUTPUT_PATH);
}
