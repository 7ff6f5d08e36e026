// dump_weapons: prints a weapon.dat as the lines of a w.txt that convert
// back to the same names and values.
#include "command_line.h"
#include "file_byte_source.h"
#include "weapon_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* USAGE = "usage: dump_weapons [FILE]\n"
                              "Prints each record of FILE (default weapon.dat) as a line of w.txt.\n"
                              "Exit status: 0 when every record converts back unchanged, 1 when one\n"
                              "cannot, 2 when FILE cannot be read.\n";

// Columns of the printed table, wide enough for the usual names and for
// the widest value, -32768, with a space before it.
constexpr int NAME_COLUMNS = 20;
constexpr int VALUE_COLUMNS = 7;

// Copies up to `count` bytes from the source; returns how many it had.
std::size_t take_bytes(ByteSource& source, unsigned char* out, std::size_t count)
{
    std::size_t taken = 0;
    while (taken < count && !byte_source_at_end(source)) {
        auto available = static_cast<std::size_t>(source.end - source.next);
        std::size_t step = available < count - taken ? available : count - taken;
        std::memcpy(out + taken, source.next, step);
        source.next += step;
        taken += step;
    }
    return taken;
}

struct DumpReport {
    const char* path;
    unsigned long record;
    bool refused;
};

void refuse(DumpReport& report, const char* why)
{
    std::fprintf(stderr, "%s: record %lu: %s\n", report.path, report.record, why);
    report.refused = true;
}

// Prints the name as w.txt writes it, spaces as underscores, and shows as
// \xNN every byte that would not come back the same. Returns the columns used.
int print_name(const WeaponRecord& record, DumpReport& report)
{
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    if (zero == nullptr) {
        refuse(report, "the name field holds no zero byte");
    }
    if (length == 0) {
        refuse(report, "the name is empty");
        std::fputs("\\x00", stdout);
        return 4;
    }
    int columns = 0;
    bool underscore = false;
    bool control = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = record.name[i];
        if (byte == '_' || is_control_byte(byte)) {
            underscore = underscore || byte == '_';
            control = control || byte != '_';
            columns += std::printf("\\x%02X", byte);
        } else {
            std::fputc(byte == ' ' ? '_' : byte, stdout);
            ++columns;
        }
    }
    if (underscore) {
        refuse(report, "the name holds an underscore, which would come back as a space");
    }
    if (control) {
        refuse(report, "the name holds a control byte or white space other than a space");
    }
    return columns;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    int exit_status = EXIT_CLEAN;
    std::FILE* file = open_named_file(argc, argv, Companion{"dump_weapons", "weapon.dat", USAGE}, &path, &exit_status);
    if (file == nullptr) {
        return exit_status;
    }

    static FileByteSource input;
    attach_file_byte_source(input, file);
    DumpReport report{path, 0, false};
    unsigned char bytes[RECORD_SIZE];
    std::size_t taken = 0;
    while ((taken = take_bytes(input.source, bytes, RECORD_SIZE)) == RECORD_SIZE) {
        ++report.record;
        WeaponRecord record{};
        decode_weapon_record(bytes, record);
        int columns = print_name(record, report);
        std::printf("%*s", columns < NAME_COLUMNS ? NAME_COLUMNS - columns : 0, "");
        for (std::int16_t value : record.values) {
            std::printf("%*d", VALUE_COLUMNS, value);
        }
        std::fputc('\n', stdout);
    }
    if (input.read_failed) {
        std::fprintf(stderr, "dump_weapons: error reading %s: %s\n", path, std::strerror(errno));
        std::fclose(file);
        return EXIT_TROUBLE;
    }
    std::fclose(file);
    if (taken != 0) {
        ++report.record;
        std::fprintf(stderr, "%s: record %lu: only %zu of %zu bytes; the file ends inside it\n", path, report.record,
                     taken, RECORD_SIZE);
        report.refused = true;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dump_weapons: error writing the dump\n");
        return EXIT_TROUBLE;
    }
    return report.refused ? EXIT_PROBLEMS : EXIT_CLEAN;
}
