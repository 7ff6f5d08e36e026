// merge_weapons: merges one or more mods of a weapon table, field by
// field, against the table they started from, and writes the merged
// table only when no conflict is left.
#include "companion.h"
#include "ending_signals.h"
#include "escaped_text.h"
#include "input_file.h"
#include "output_file.h"
#include "problem_kinds.h"
#include "record_fields.h"
#include "record_output.h"
#include "table_arguments.h"
#include "table_input.h"
#include "table_merge.h"
#include "table_text.h"
#include "write_back.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "merge_weapons";
constexpr const char* USAGE = "usage: merge_weapons [-h | --help | --version] -o OUT [--prefer first | --prefer last]\n"
                              "                     [--] [--binary | --text] BASE [--binary | --text] MOD...\n"
                              "Merges each MOD of the weapon table BASE into one table, field by field: a\n"
                              "field no mod changed is BASE's, one a mod changed is the mod's, and two mods\n"
                              "that changed it to different values are a conflict. Each table is a\n"
                              "weapon.dat or a w.txt (judged by its bytes, or as --binary or --text before\n"
                              "it says). OUT, a weapon.dat, or a w.txt when its name ends in .txt, takes\n"
                              "the place of a file so named only once it is complete; on a conflict nothing\n"
                              "is written, unless --prefer settles each for the mod given first or last.\n"
                              "Exit status: 0 when OUT is written, 1 on a conflict or a record that the\n"
                              "w.txt of OUT cannot hold, 2 when a table cannot be read, OUT cannot be\n"
                              "written or the command line is wrong.\n";

// The merged records go to the new file, which is unbuffered, in pieces
// of about the converter's block: a weapon.dat's each ends on a page's end.
constexpr std::size_t OUTPUT_PIECE_SIZE = OUTPUT_BLOCK_SIZE;
// A text file written in place keeps every byte written before a failure.
constexpr std::size_t TEXT_UNIT = 1;

enum MergeOption { OPTION_OUTPUT, OPTION_PREFER, MERGE_OPTION_COUNT };

const char* plural(unsigned long count)
{
    return count == 1 ? "" : "s";
}

// Each conflict told in full, or counted once its kind has been told for
// LINES_TOLD_IN_FULL records, as check_weapons condenses a report; then
// one line for each range of records only counted.
void tell_conflicts(const std::vector<MergeConflict>& conflicts)
{
    ProblemKinds kinds{false, 0, {}, {}};
    for (const MergeConflict& conflict : conflicts) {
        if (count_problem(kinds, conflict.record, conflict.message)) {
            std::printf("%s: %s\n", conflict.place.c_str(), conflict.message.c_str());
        }
    }
    for (const ProblemKind& kind : kinds.kinds) {
        for (const CountedRange& range : kind.counted) {
            std::string records = range.last_line != range.first_line ? "records " : "record ";
            records += std::to_string(range.first_line);
            if (range.last_line != range.first_line) {
                records += '-';
                records += std::to_string(range.last_line);
            }
            std::printf("%s: the same on %lu more record%s: %s\n", records.c_str(), range.lines, plural(range.lines),
                        range.first_message.c_str());
        }
    }
}

void tell_tallies(const std::vector<ModInput>& mods, const std::vector<ModTally>& tallies)
{
    for (std::size_t mod = 0; mod < mods.size(); ++mod) {
        const ModTally& tally = tallies[mod];
        std::string line = mods[mod].shown + ": " + std::to_string(tally.fields_changed) + " field" +
                           plural(tally.fields_changed) + " changed";
        const std::pair<unsigned long, const char*> parts[] = {{tally.taken, "taken"},
                                                               {tally.settled, "settled"},
                                                               {tally.lost, "lost"},
                                                               {tally.in_conflict, "in conflict"}};
        const char* joint = ": ";
        for (const auto& [count, what] : parts) {
            if (count != 0) {
                line += joint + std::to_string(count) + " " + what;
                joint = ", ";
            }
        }
        if (tally.records_added != 0) {
            line += "; " + std::to_string(tally.records_added) + " record" + plural(tally.records_added) + " added";
        }
        if (tally.records_removed != 0) {
            line +=
                "; " + std::to_string(tally.records_removed) + " record" + plural(tally.records_removed) + " removed";
        }
        std::printf("%s\n", line.c_str());
    }
}

// True when `path` names a w.txt: it ends in ".txt", in any case.
bool names_text(const char* path)
{
    std::size_t length = std::strlen(path);
    const char* ending = ".txt";
    if (length < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        char byte = path[length - 4 + i];
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
        if (byte != ending[i]) {
            return false;
        }
    }
    return true;
}

// Checks each merged record for a w.txt: tells each that would not
// convert back unchanged from one, as dump_weapons tells it.
struct TextCheck {
    const std::string* shown;
    unsigned long record;
    bool whole;
    std::string line;
};

void check_for_text(TextCheck& check, const WeaponRecord& record)
{
    ++check.record;
    NameFaults faults{};
    check.line.clear();
    append_record_name(check.line, record, NAME_AS_WORD, false, faults);
    const std::pair<bool, const char*> told[] = {
        {faults.no_zero_byte, "the name field holds no zero byte"},
        {faults.empty, "the name is empty"},
        {faults.underscore, "the name holds an underscore, which would come back as a space"},
        {faults.control, "the name holds a control byte or white space other than a space"}};
    for (const auto& [found, why] : told) {
        if (found) {
            std::printf("%s: record %lu: %s\n", check.shown->c_str(), check.record, why);
            check.whole = false;
        }
    }
}

// Appends the record's bytes as convert_weapons writes it, each name over
// the one before in `written`, so that what lies behind a name's zero is
// what the converter leaves there.
void append_converted(std::string& out, const WeaponRecord& record, WeaponRecord& written)
{
    std::size_t length = name_length(record);
    std::memcpy(written.name, record.name, length);
    if (length < NAME_FIELD_SIZE) {
        written.name[length] = 0;
    }
    std::memcpy(written.values, record.values, sizeof written.values);
    std::size_t at = out.size();
    out.resize(at + RECORD_SIZE);
    encode_weapon_record(written, reinterpret_cast<unsigned char*>(&out[at]));
}

// The merged records on their way into OUT, in pieces: into the new file
// as they come, when OUT could be opened so at the start; else held, and
// written once all is read.
struct MergedOutput {
    OutputFile* file; // null while held
    bool as_text;
    std::string piece;
    WeaponRecord written; // as the converter's record stands, for a weapon.dat
    std::vector<WeaponRecord> held;
    TextCheck* check; // for a w.txt
    WriteBack write_back;
    int write_error; // errno of the first failed write, which the reading after it may overwrite
};

void write_piece(MergedOutput& out)
{
    if (std::ferror(out.file->stream) == 0) {
        errno = 0;
        if (std::fwrite(out.piece.data(), 1, out.piece.size(), out.file->stream) != out.piece.size()) {
            out.write_error = errno;
        }
        note_written(out.write_back, out.file->stream, out.piece.size());
    }
    out.piece.clear();
}

void write_record(MergedOutput& out, const WeaponRecord& record)
{
    if (out.as_text) {
        NameFaults faults{};
        append_table_line(out.piece, record, false, faults);
        out.piece += '\n';
    } else {
        append_converted(out.piece, record, out.written);
    }
    if (out.piece.size() >= OUTPUT_PIECE_SIZE) {
        write_piece(out);
    }
}

void take_merged_record(void* context, const WeaponRecord& record)
{
    auto& out = *static_cast<MergedOutput*>(context);
    if (out.as_text) {
        check_for_text(*out.check, record);
    }
    if (out.file == nullptr) {
        out.held.push_back(record);
    } else {
        write_record(out, record);
    }
}

// Opens OUT for the merged records as they come, by a new file in its
// folder that takes its place only at the end. False where that cannot
// be: the records are then held.
bool open_streamed(const char* path, bool as_text, OutputFile& output)
{
    return open_new_output(path, as_text ? TEXT_UNIT : RECORD_SIZE, output);
}

// Writes the held records into `path`, as an aligned w.txt or as the
// records of weapon.dat.
bool write_held(const char* path, const std::string& shown, MergedOutput& out, OutputFile& output)
{
    errno = 0;
    if (!open_output(path, nullptr, out.as_text ? TEXT_UNIT : RECORD_SIZE, output)) {
        std::fprintf(stderr, "%s: error opening %s: %s\n", PROGRAM, shown.c_str(), open_output_failure(output, errno));
        return false;
    }
    out.file = &output;
    for (const WeaponRecord& record : out.held) {
        write_record(out, record);
    }
    out.held.clear();
    return true;
}

// Puts the new file in OUT's place once the last record is written.
int finish_merged(const std::string& shown, MergedOutput& out)
{
    write_piece(out);
    OutputFile& output = *out.file;
    bool failed = std::ferror(output.stream) != 0;
    int error = out.write_error;
    errno = 0;
    if (!failed && finish_output(output)) {
        return EXIT_CLEAN;
    }
    if (!failed) {
        error = errno;
    } else {
        abandon_output(output);
    }
    std::fprintf(stderr, "%s: error writing %s: %s\n", PROGRAM, shown.c_str(), std::strerror(error != 0 ? error : EIO));
    return EXIT_TROUBLE;
}

bool next_input_record(void* context, WeaponRecord& record)
{
    return next_table_record(*static_cast<TableInput*>(context), record);
}

// Tells what reading a table found: a failed read (false), the lines
// that would not convert as written, bytes after a weapon.dat's last
// record.
bool tell_reading(const TableArgument& table, const TableInput& input)
{
    if (input.bytes.read_error != 0) {
        std::fprintf(stderr, "%s: error reading %s: %s\n", PROGRAM, table.shown.c_str(),
                     std::strerror(input.bytes.read_error));
        return false;
    }
    tell_lines_not_as_written(PROGRAM, table, input);
    if (!input.text && input.part_bytes != 0) {
        std::fprintf(stderr, "%s: %s: %zu bytes after the last whole record make no record; left out\n", PROGRAM,
                     table.shown.c_str(), input.part_bytes);
    }
    return true;
}

} // namespace

int companion_main(int argc, char** argv)
{
    ProgramOption options[MERGE_OPTION_COUNT] = {{"-o", OPTION_WITH_VALUE}, {"--prefer", OPTION_WITH_VALUE}};
    std::vector<TableArgument> tables;
    const char* wrong = "";
    CommandLine command = read_table_arguments(argc, argv, options, MERGE_OPTION_COUNT, tables, &wrong);
    int answered = answer_command_line(command, PROGRAM, USAGE, wrong);
    if (answered >= 0) {
        return answered;
    }
    const char* prefer = options[OPTION_PREFER].value;
    MergePreference preference = PREFER_NONE;
    if (prefer != nullptr && std::strcmp(prefer, "first") == 0) {
        preference = PREFER_FIRST;
    } else if (prefer != nullptr && std::strcmp(prefer, "last") == 0) {
        preference = PREFER_LAST;
    } else if (prefer != nullptr) {
        return usage_error(PROGRAM, USAGE, "--prefer takes first or last");
    }
    const char* out_path = options[OPTION_OUTPUT].value;
    if (out_path == nullptr) {
        return usage_error(PROGRAM, USAGE, "-o OUT is needed: the merged table is written only where you say");
    }
    if (std::strcmp(out_path, "-") == 0) {
        return usage_error(PROGRAM, USAGE, "OUT is a file, not standard output");
    }
    if (tables.size() < 2) {
        return usage_error(PROGRAM, USAGE, "BASE and at least one MOD to merge into it");
    }
    std::vector<std::FILE*> files;
    if (!open_tables(PROGRAM, tables, files)) {
        return EXIT_TROUBLE;
    }
    static TableInput base_input;
    start_table_input(base_input, files[0], tables[0].form);
    std::vector<std::unique_ptr<TableInput>> mod_inputs;
    std::vector<ModInput> mods;
    for (std::size_t i = 1; i < tables.size(); ++i) {
        mod_inputs.push_back(std::make_unique<TableInput>());
        start_table_input(*mod_inputs.back(), files[i], tables[i].form);
        mods.push_back(ModInput{tables[i].shown, mod_inputs.back().get()});
    }
    bool as_text = names_text(out_path);
    const std::string shown_out = escaped_text(out_path);
    TextCheck check{&shown_out, 0, true, {}};
    // OUT's new file is made before the first record and discarded unless
    // all is read and nothing conflicts; OUT keeps its place until the
    // end, so it may be one of the tables read.
    static OutputFile output;
    static MergedOutput out;
    catch_ending_signals();
    out = MergedOutput{nullptr, as_text, {}, WeaponRecord{}, {}, &check, WriteBack{}, 0};
    out.piece.reserve(OUTPUT_PIECE_SIZE + OUTPUT_PIECE_SIZE / 2);
    if (open_streamed(out_path, as_text, output)) {
        out.file = &output;
    }
    MergeResult result = merge_tables(RecordSource{next_input_record, &base_input}, mods, preference,
                                      default_value_names(), MergedRecords{take_merged_record, &out});
    bool read = tell_reading(tables[0], base_input);
    for (std::size_t i = 1; i < tables.size(); ++i) {
        read = tell_reading(tables[i], *mod_inputs[i - 1]) && read;
    }
    // Closed before OUT takes the place of one: Windows lets no file that
    // this program holds open be replaced.
    close_tables(files);
    if (!read) {
        if (out.file != nullptr) {
            abandon_output(output);
        }
        return EXIT_TROUBLE;
    }

    tell_conflicts(result.conflicts);
    tell_tallies(mods, result.tallies);
    int status = EXIT_CLEAN;
    if (result.unsettled != 0) {
        std::printf("%lu conflict%s: nothing written to %s\n", result.unsettled, plural(result.unsettled),
                    shown_out.c_str());
        status = EXIT_PROBLEMS;
    } else if (as_text && !check.whole) {
        std::printf("%s: nothing written: a w.txt cannot hold these records, a weapon.dat can\n", shown_out.c_str());
        status = EXIT_PROBLEMS;
    } else {
        std::fflush(stdout);
        bool opened = out.file != nullptr || write_held(out_path, shown_out, out, output);
        status = opened ? finish_merged(shown_out, out) : EXIT_TROUBLE;
    }
    if (status != EXIT_CLEAN && out.file != nullptr && output.stream != nullptr) {
        abandon_output(output);
    }
    if (status == EXIT_CLEAN) {
        std::printf("%s: %lu record%s written\n", shown_out.c_str(), result.records, plural(result.records));
    }
    return end_output(PROGRAM, status);
}
