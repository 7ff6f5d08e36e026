// convert_weapons: asks for one key and, on C, converts "w.txt" in the
// current directory into "weapon.dat", one record a line.
#include "console.h"
#include "conversion.h"
#include "ending_signals.h"
#include "input_file.h"
#include "output_file.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The prompt's words are fixed, "W.txt" capital and all; the file opened
// is "w.txt", so where the file system tells case apart a "W.txt" is not
// read.
constexpr const char* PROMPT = "Press C to convert W.txt to weapon.dat";
constexpr const char* TABLE_PATH = "w.txt";
constexpr const char* OUTPUT_PATH = "weapon.dat";

int fail(const char* message, const char* path = "")
{
    std::printf("%s%s\n", message, path);
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    catch_ending_signals();
    prepare_keystroke();
    if (std::puts(PROMPT) == EOF || std::fflush(stdout) != 0) {
        release_keystroke();
        return EXIT_FAILURE;
    }
    int key = read_keystroke();
    if (key == KEY_READ_FAILED) {
        return fail("error reading the key");
    }
    if (key != 'C' && key != 'c') {
        return EXIT_SUCCESS;
    }

    std::FILE* table = open_input(TABLE_PATH);
    if (table == nullptr) {
        return fail("error opening ", TABLE_PATH);
    }
    static OutputFile output;
    if (!open_output(OUTPUT_PATH, table, output)) {
        std::fclose(table);
        return fail("error opening ", OUTPUT_PATH);
    }
    ConversionStatus status = convert_table(table, output.stream);
    std::fclose(table);
    if (status == CONVERSION_DONE) {
        return finish_output(output) ? EXIT_SUCCESS : fail("error writing ", OUTPUT_PATH);
    }
    abandon_output(output);
    return status == CONVERSION_READ_FAILED ? fail("error reading ", TABLE_PATH) : fail("error writing ", OUTPUT_PATH);
}
