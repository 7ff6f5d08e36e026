// convert_weapons: asks for one key and, on C, converts "w.txt" in the
// current directory into "weapon.dat", one record a line.
#include "console.h"
#include "conversion.h"
#include "table_files.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* TABLE_PATH = "w.txt";
constexpr const char* OUTPUT_PATH = "weapon.dat";

int fail(const char* message)
{
    std::puts(message);
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    prepare_console();
    if (std::fputs("Press C to convert W.txt to weapon.dat\n", stdout) == EOF || std::fflush(stdout) != 0) {
        return EXIT_FAILURE;
    }
    int key = read_keystroke();
    if (key != 'C' && key != 'c') {
        return EXIT_SUCCESS;
    }

    std::FILE* table = open_input(TABLE_PATH);
    if (table == nullptr) {
        return fail("error opening w.txt");
    }
    std::FILE* output = open_output(OUTPUT_PATH, table);
    if (output == nullptr) {
        std::fclose(table);
        return fail("error opening weapon.dat");
    }
    switch (convert_table(table, output)) {
    case CONVERSION_DONE:
        return EXIT_SUCCESS;
    case CONVERSION_READ_FAILED:
        return fail("error reading w.txt");
    case CONVERSION_WRITE_FAILED:
        break;
    }
    return fail("error writing weapon.dat");
}
