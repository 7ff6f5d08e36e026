// bench_conversion: holds convert_weapons to its floor, floor_convert,
// which does the same reading, writing, syncing and renaming without the
// scan. Each table is run by both in every round, in turns that alternate,
// each run after an untimed sync so that no run pays for another's
// writes; each verdict is on the median of the paired ratios, printed with
// the lowest and highest. Where the converter has the AVX-512 path, a
// second converter built without it runs in the same rounds, for the AVX2
// path's figure on the same machine. A plain copy and a naive converter
// run beside them as information. In the same rounds the companions run on
// the realistic table, held to the conversion: check_weapons w.txt with its
// report discarded, and dump_weapons weapon.dat into a new file beside it
// each round, as a shell's ">FILE" makes one, which nothing syncs. In this
// process it then scans tables in memory by every path that this CPU
// offers, and every path must write the same records. Exits 1 when a
// target is missed.
//
//   bench_conversion [ROUNDS]      (default 9)
//
// Works in a folder under the system's temporary folder (TMPDIR), and
// needs about 1.2 GB there: three of its tables, one at a time, hold one
// line of 1 GB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "line_scan.h"

namespace fs = std::filesystem;

namespace {

constexpr long TABLE_LINES = 1000000;
constexpr std::size_t LONG_LINE_BYTES = std::size_t{1} << 30U;
constexpr int SMALL_TABLE_PAIRS = 201;
// The table of long fields that lie whole in a block: lines in all, and
// one in this many has a field of up to LONG_FIELD_BYTES.
constexpr int LONG_FIELDS_LINES = 100000;
constexpr int LONG_FIELD_ONE_IN = 5;
constexpr std::size_t LONG_FIELD_BYTES = 3000;

// Conversion / floor, at most: with the AVX-512 path, and without it (as
// the second converter, built without it, converts on the same machine).
constexpr double REALISTIC_TARGET = 1.15;
constexpr double WITHOUT_AVX512_TARGET = 1.25;
constexpr double LONG_LINE_TARGET = 2.0;  // conversion / floor, at most
constexpr double SMALL_TARGET = 1.1;      // conversion / floor on three lines, at most
constexpr double MEMORY_TARGET_MIB = 1.0; // above the empty program, at most
constexpr double HOSTILE_TARGET = 1.1;    // fastest path / scalar path in memory, at most
constexpr double CHECK_TARGET = 2.0;      // check_weapons / conversion on the realistic table, at most
constexpr double DUMP_TARGET = 1.5;       // dump_weapons / conversion on the realistic table, at most
// A companion's memory is flat: on the realistic table at most this much
// above what it takes on three lines, which fill its input and output
// blocks (128 KiB each) only in part.
constexpr double FLAT_MEMORY_TARGET_MIB = 0.5;
constexpr double NO_SLOWER_TARGET = 1.02; // fastest path / AVX2 a line at a time in memory, at most
// diff_weapons of a w.txt against a weapon.dat, and merge_weapons of two
// mods, against the conversion of one of the tables, in the same rounds.
constexpr double COMPANION_TARGET = 3.0;     // at most
constexpr double COMPANION_MEMORY_MIB = 1.0; // above the conversion's peak, at most
// Each mod changes one field of one line in this many.
constexpr long MOD_CHANGE_ONE_IN = 1000;

struct Run {
    double seconds;
    long peak_kib;
    int status;
};

// Runs the program and arguments in `words` in `folder`, standard input from `input`, output discarded
// unless `output` names a file.
Run run(const fs::path& folder, const std::vector<std::string>& words, const fs::path& input,
        const fs::path& output = "/dev/null")
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int in = open(input.c_str(), O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || null < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

Run must_succeed(const Run& result, const std::string& what)
{
    if (result.status != 0) {
        std::fprintf(stderr, "bench_conversion: %s failed with status %d\n", what.c_str(), result.status);
        std::exit(2);
    }
    return result;
}

// As run, after an untimed sync: the old weapon.dat and the table are on
// disk, as a user's would be, and no earlier run's writes are still owed.
Run synced_run(const fs::path& folder, const std::vector<std::string>& words, const fs::path& input,
               const fs::path& output = "/dev/null")
{
    sync();
    return must_succeed(run(folder, words, input, output), words[0] + " in " + folder.filename().string());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Spread {
    double median, lowest, highest;
};

Spread spread(const std::vector<double>& values)
{
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

std::vector<double> ratios(const std::vector<double>& over, const std::vector<double>& under)
{
    std::vector<double> result;
    for (std::size_t i = 0; i < over.size(); ++i) {
        result.push_back(over[i] / under[i]);
    }
    return result;
}

bool verdict(const Spread& ratio, double target)
{
    bool met = ratio.median <= target;
    std::printf("  %5.2f [%.2f, %.2f]  target <= %.2f  %s\n", ratio.median, ratio.lowest, ratio.highest, target,
                met ? "ok" : "MISSED");
    return met;
}

// The converter and the floor on one table, in alternating turns; the
// peak memory of the conversion goes to `peak_kib`.
struct Pairs {
    std::vector<double> floor;
    std::vector<double> conversion;
    long peak_kib = 0;
};

void run_pair(const fs::path& folder, const std::string& converter, const std::string& floor, const fs::path& key,
              Pairs& pairs)
{
    bool floor_first = pairs.floor.size() % 2 == 0;
    Run bare = floor_first ? synced_run(folder, {floor}, key) : Run{};
    Run conversion = synced_run(folder, {converter}, key);
    if (!floor_first) {
        bare = synced_run(folder, {floor}, key);
    }
    pairs.floor.push_back(bare.seconds);
    pairs.conversion.push_back(conversion.seconds);
    pairs.peak_kib = std::max(pairs.peak_kib, conversion.peak_kib);
}

Pairs run_pairs(const fs::path& folder, const std::string& converter, const std::string& floor, const fs::path& key,
                int count)
{
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        run_pair(folder, converter, floor, key, pairs);
    }
    return pairs;
}

// Writes `head`, then `count` bytes of `fill` repeated, then `tail`.
void write_long_line(const fs::path& path, const std::string& head, const std::string& fill, std::size_t count,
                     const std::string& tail)
{
    std::ofstream file(path, std::ios::binary);
    file << head;
    std::string block;
    while (block.size() < (std::size_t{1} << 20U)) {
        block += fill;
    }
    for (std::size_t written = 0; written < count; written += block.size()) {
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), count - written)));
    }
    file << tail;
    if (!file) {
        std::fprintf(stderr, "bench_conversion: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

std::string read_whole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Lines whose names, blank runs and comments run to some thousand bytes,
// long but whole in a block: the fast paths' skipping, held to the scalar
// path's.
std::string long_fields_table()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(51, LONG_FIELD_BYTES);
    std::string table;
    for (int line = 0; line < LONG_FIELDS_LINES; ++line) {
        std::string name = "Halberd";
        std::string blanks = " ";
        std::string comment;
        if (random() % LONG_FIELD_ONE_IN == 0) {
            switch (random() % 3) {
            case 0:
                name.append(length(random), 'x');
                break;
            case 1:
                blanks.append(length(random), random() % 2 == 0 ? ' ' : '\t');
                break;
            default:
                comment.append(" ").append(length(random), '#');
                break;
            }
        }
        table.append(name).append(blanks).append("12 -3 40 5 600 7 8 9 10 11 12").append(comment).append("\n");
    }
    return table;
}

// Records gathered in memory before they start again from the front, as
// many as the converter's output block holds on Linux.
constexpr std::size_t OUTPUT_RECORDS = 4096;

// Scans the whole of `table` in memory by `path`, a record for each line
// into a block that starts again when full: as the converter does, the
// whole lines of each block at once (convert_whole_lines), or one line at a
// time. Returns the seconds it took, and in `digest` a digest of the
// records written.
double scan_in_memory(const std::string& table, ScanPath path, bool by_line, std::uint64_t& digest)
{
    static std::vector<unsigned char> block(OUTPUT_RECORDS * RECORD_SIZE);
    // FNV-1a over every record's bytes, taken as each block fills.
    digest = 14695981039346656037ULL;
    auto take = [&digest](std::size_t records) {
        for (std::size_t i = 0; i < records * RECORD_SIZE; ++i) {
            digest = (digest ^ block[i]) * 1099511628211ULL;
        }
    };
    std::chrono::duration<double> taken{};
    auto start = std::chrono::steady_clock::now();
    ByteSource source = memory_byte_source(table.data(), table.size());
    WeaponRecord record{};
    std::size_t used = 0;
    while (!byte_source_at_end(source)) {
        if (used == OUTPUT_RECORDS) {
            // Not timed: what the converter does here is the floor's.
            taken += std::chrono::steady_clock::now() - start;
            take(used);
            used = 0;
            start = std::chrono::steady_clock::now();
        }
        if (!by_line && source.next < source.whole_lines_end) {
            used += convert_whole_lines(source, record, block.data() + used * RECORD_SIZE, OUTPUT_RECORDS - used, path);
            continue;
        }
        convert_weapon_line(source, record, path);
        encode_weapon_record(record, block.data() + used * RECORD_SIZE);
        ++used;
    }
    taken += std::chrono::steady_clock::now() - start;
    take(used);
    return taken.count();
}

struct PathName {
    ScanPath path;
    bool by_line;
    const char* name;
};

// The scalar path is the second; the fastest the last.
constexpr PathName PATHS[] = {{SCAN_PATH_EXACT, false, "exact"},    {SCAN_PATH_SCALAR, false, "scalar"},
                              {SCAN_PATH_SSE41, false, "SSE4.1"},   {SCAN_PATH_AVX2, true, "AVX2/l"},
                              {SCAN_PATH_AVX2, false, "AVX2"},      {SCAN_PATH_AVX512, true, "512/l"},
                              {SCAN_PATH_AVX512, false, "AVX-512"}, {SCAN_PATH_BEST, false, "fastest"}};

constexpr std::size_t SCALAR = 1;
constexpr std::size_t AVX2_BY_LINE = 3;
constexpr std::size_t FASTEST = std::size(PATHS) - 1;

// The paired ratios of the fastest path's time to the scalar path's, and
// to the AVX2 path's a line at a time (none without AVX2), and whether
// every path wrote the same records.
struct PathRatios {
    std::vector<double> to_scalar;
    std::vector<double> to_avx2_by_line;
    bool alike;
};

// Prints the GB/s of every path on `table`.
PathRatios scan_paths(const char* label, const std::string& table, int rounds)
{
    std::vector<std::vector<double>> times(std::size(PATHS));
    bool alike = true;
    for (int round = 0; round < rounds; ++round) {
        std::uint64_t first_digest = 0;
        for (std::size_t i = 0; i < std::size(PATHS); ++i) {
            if (scan_path_available(PATHS[i].path)) {
                std::uint64_t digest = 0;
                times[i].push_back(scan_in_memory(table, PATHS[i].path, PATHS[i].by_line, digest));
                first_digest = i == 0 ? digest : first_digest;
                alike = alike && digest == first_digest;
            }
        }
    }
    std::printf("  %-18s", label);
    for (std::size_t i = 0; i < std::size(PATHS); ++i) {
        if (times[i].empty()) {
            std::printf("  %7s", "-");
        } else {
            std::printf("  %7.2f", static_cast<double>(table.size()) / median(times[i]) / 1e9);
        }
    }
    std::printf("%s\n", alike ? "" : "  records differ between paths: MISSED");
    return {ratios(times[FASTEST], times[SCALAR]),
            times[AVX2_BY_LINE].empty() ? std::vector<double>{} : ratios(times[FASTEST], times[AVX2_BY_LINE]), alike};
}

// A mod of the table `from`: the last value of one line in
// MOD_CHANGE_ONE_IN, from line `first`, set to one no generated line has.
void write_mod(const fs::path& from, const fs::path& to, long first)
{
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    for (long number = 0; std::getline(in, line); ++number) {
        if (number % MOD_CHANGE_ONE_IN == first) {
            line.replace(line.rfind(' ') + 1, std::string::npos, "12345");
        }
        out << line << '\n';
    }
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_conversion [ROUNDS]\n");
        return 2;
    }
    fs::path programs = fs::canonical("/proc/self/exe").parent_path();
    std::string converter = (programs / "convert_weapons").string();
    // Built only where the converter has the AVX-512 path (bench/CMakeLists.txt).
    std::string without_avx512 = (programs / "convert_weapons_without_avx512").string();
    bool has_avx512 = fastest_scan_path() == SCAN_PATH_AVX512 && fs::exists(without_avx512);
    std::string floor = (programs / "floor_convert").string();
    std::string naive = (programs / "naive_convert").string();
    std::string empty = (programs / "empty_program").string();
    std::string check = (programs / "check_weapons").string();
    std::string dump = (programs / "dump_weapons").string();
    std::string dd = "/bin/dd";

    // A folder of its own, so that two benchmarks at once do not meet.
    std::string folder_name = (fs::temp_directory_path() / "weapons-bench-XXXXXX").string();
    if (mkdtemp(folder_name.data()) == nullptr) {
        std::perror("bench_conversion: a folder in the temporary folder");
        return 2;
    }
    fs::path work = folder_name;
    for (const char* folder : {"table", "small", "hostile"}) {
        fs::create_directories(work / folder);
    }
    fs::path key = work / "key";
    std::ofstream(key) << "c";

    // Every weapon.dat exists already, as a user's old one would.
    must_succeed(run(work / "table", {(programs / "generate_table").string(), std::to_string(TABLE_LINES)}, "/dev/null",
                     work / "table" / "w.txt"),
                 "generate_table");
    must_succeed(run(work / "table", {converter}, key), "the first conversion");
    std::ofstream(work / "small" / "w.txt") << "Dagger 4 1 0 10 2 0 0 0 50 1 0\n"
                                               "Long_sword 9 3 1 35 4 0 0 0 300 2 0\n"
                                               "Crossbow 11 4 1 45 5 25 -1 0 700 3 2\n";
    must_succeed(run(work / "small", {converter}, key), "the first conversion");

    // The realistic table, with the copy and the naive converter in the
    // same rounds, so that the machine's drift touches each alike.
    // The empty program runs as often, so that its peak memory, like the
    // conversion's, is the highest of as many runs.
    write_mod(work / "table" / "w.txt", work / "table" / "mod.txt", 0);
    write_mod(work / "table" / "w.txt", work / "table" / "other-mod.txt", MOD_CHANGE_ONE_IN / 2);
    const std::string differ = (programs / "diff_weapons").string();
    const std::string merger = (programs / "merge_weapons").string();
    std::vector<double> diff_times;
    std::vector<double> merge_times;
    long diff_peak = 0;
    long merge_peak = 0;
    Pairs realistic;
    std::vector<double> copy_times;
    std::vector<double> naive_times;
    std::vector<double> empty_times;
    std::vector<double> check_times;
    std::vector<double> dump_times;
    std::vector<double> without_avx512_times;
    long empty_peak = 0;
    long check_peak = 0;
    long dump_peak = 0;
    // The dump's file lies in the table's folder, in TMPDIR.
    const fs::path dumped = work / "table" / "dumped.txt";
    for (int round = 0; round < rounds; ++round) {
        run_pair(work / "table", converter, floor, key, realistic);
        if (has_avx512) {
            without_avx512_times.push_back(synced_run(work / "table", {without_avx512}, key).seconds);
        }
        copy_times.push_back(synced_run(work / "table", {dd, "if=w.txt", "of=copy.dat", "bs=128K"}, key).seconds);
        naive_times.push_back(synced_run(work / "table", {naive}, key).seconds);
        Run checked = synced_run(work / "table", {check, "w.txt"}, key);
        check_times.push_back(checked.seconds);
        check_peak = std::max(check_peak, checked.peak_kib);
        fs::remove(dumped);
        Run dumping = synced_run(work / "table", {dump, "weapon.dat"}, key, dumped);
        dump_times.push_back(dumping.seconds);
        dump_peak = std::max(dump_peak, dumping.peak_kib);
        Run nothing = synced_run(work / "small", {empty}, key);
        empty_peak = std::max(empty_peak, nothing.peak_kib);
        empty_times.push_back(nothing.seconds);
        sync();
        Run diff = run(work / "table", {differ, "mod.txt", "weapon.dat"}, key);
        if (diff.status != 1) {
            must_succeed(diff, "diff_weapons");
        }
        diff_times.push_back(diff.seconds);
        diff_peak = std::max(diff_peak, diff.peak_kib);
        Run merge =
            synced_run(work / "table", {merger, "-o", "merged.dat", "weapon.dat", "mod.txt", "other-mod.txt"}, key);
        merge_times.push_back(merge.seconds);
        merge_peak = std::max(merge_peak, merge.peak_kib);
    }
    fs::remove(work / "table" / "copy.dat");
    fs::remove(dumped);
    // The companions on three lines, for their memory: as often as on the
    // realistic table, so that each peak is the highest of as many runs.
    long small_check_peak = 0;
    long small_dump_peak = 0;
    for (int round = 0; round < rounds; ++round) {
        small_check_peak = std::max(small_check_peak, synced_run(work / "small", {check, "w.txt"}, key).peak_kib);
        small_dump_peak = std::max(small_dump_peak, synced_run(work / "small", {dump, "weapon.dat"}, key).peak_kib);
    }
    Pairs small = run_pairs(work / "small", converter, floor, key, SMALL_TABLE_PAIRS);

    // One long line at a time, removed after its rounds, so that a run
    // needs disk for one of them only.
    const std::string eleven = " 1 2 3 4 5 6 7 8 9 10 11";
    auto long_line_pairs = [&](const char* name, const std::string& head, const std::string& fill,
                               const std::string& tail) {
        fs::path folder = work / name;
        fs::create_directories(folder);
        write_long_line(folder / "w.txt", head, fill, LONG_LINE_BYTES, tail);
        must_succeed(run(folder, {converter}, key), "the first conversion");
        Pairs pairs = run_pairs(folder, converter, floor, key, rounds);
        fs::remove_all(folder);
        return pairs;
    };
    Pairs long_name = long_line_pairs("long-name", "Giant_", "x", eleven + "\n");
    Pairs long_blanks = long_line_pairs("long-blanks", "Pike", " ", eleven + "\n");
    Pairs long_comment = long_line_pairs("long-comment", "Pike" + eleven + " ", "a comment, ", "\n");

    double table_mb = static_cast<double>(fs::file_size(work / "table" / "w.txt")) / 1e6;
    double convert = median(realistic.conversion);
    bool all_met = true;
    std::printf("Each run after an untimed sync; ratios are paired in the same round: median [lowest, highest].\n");
    std::printf("realistic table: %ld lines, %.1f MB; %d rounds\n", TABLE_LINES, table_mb, rounds);
    std::printf("  floor, no scan         %8.1f ms\n", median(realistic.floor) * 1e3);
    std::printf("  conversion             %8.1f ms  (%.0f MB/s)  conversion/floor", convert * 1e3, table_mb / convert);
    all_met &= verdict(spread(ratios(realistic.conversion, realistic.floor)),
                       has_avx512 ? REALISTIC_TARGET : WITHOUT_AVX512_TARGET);
    if (has_avx512) {
        std::printf("  without AVX-512        %8.1f ms  (%.0f MB/s)  conversion/floor",
                    median(without_avx512_times) * 1e3, table_mb / median(without_avx512_times));
        all_met &= verdict(spread(ratios(without_avx512_times, realistic.floor)), WITHOUT_AVX512_TARGET);
    }
    Spread copy = spread(ratios(realistic.conversion, copy_times));
    std::printf("  copy, dd bs=128K       %8.1f ms  conversion/copy   %5.2f [%.2f, %.2f]  information\n",
                median(copy_times) * 1e3, copy.median, copy.lowest, copy.highest);
    Spread plain = spread(ratios(naive_times, realistic.conversion));
    std::printf("  naive fgets+sscanf     %8.1f ms  naive/conversion  %5.2f [%.2f, %.2f]  information\n",
                median(naive_times) * 1e3, plain.median, plain.lowest, plain.highest);
    std::printf("  check_weapons >null    %8.1f ms  check/conversion", median(check_times) * 1e3);
    all_met &= verdict(spread(ratios(check_times, realistic.conversion)), CHECK_TARGET);
    std::printf("  dump_weapons >file     %8.1f ms  dump/conversion ", median(dump_times) * 1e3);
    all_met &= verdict(spread(ratios(dump_times, realistic.conversion)), DUMP_TARGET);

    std::printf("  diff_weapons w.txt weapon.dat, 1000 fields  %8.1f ms  diff/conversion", median(diff_times) * 1e3);
    all_met &= verdict(spread(ratios(diff_times, realistic.conversion)), COMPANION_TARGET);
    std::printf("  merge_weapons of two mods                    %8.1f ms  merge/conversion", median(merge_times) * 1e3);
    all_met &= verdict(spread(ratios(merge_times, realistic.conversion)), COMPANION_TARGET);
    const std::pair<const char*, long> table_peaks[] = {{"diff_weapons", diff_peak}, {"merge_weapons", merge_peak}};
    for (const auto& [label, peak] : table_peaks) {
        double above = mib(peak - realistic.peak_kib);
        bool met = above <= COMPANION_MEMORY_MIB;
        std::printf("  peak memory of %-14s %8.2f MiB  %+.2f MiB over the conversion  target <= +%.2f  %s\n", label,
                    mib(peak), above, COMPANION_MEMORY_MIB, met ? "ok" : "MISSED");
        all_met &= met;
    }

    std::printf("one line of 1 GB; %d rounds       floor  conversion  conversion/floor\n", rounds);
    const std::pair<const char*, const Pairs*> long_tables[] = {
        {"a name", &long_name}, {"blanks before value 1", &long_blanks}, {"a comment after value 11", &long_comment}};
    for (const auto& [label, pairs] : long_tables) {
        std::printf("  %-24s %8.1f ms %8.1f ms", label, median(pairs->floor) * 1e3, median(pairs->conversion) * 1e3);
        all_met &= verdict(spread(ratios(pairs->conversion, pairs->floor)), LONG_LINE_TARGET);
    }
    std::printf("three-line table; %d pairs\n", SMALL_TABLE_PAIRS);
    std::printf("  floor %.3f ms, conversion %.3f ms, empty program %.3f ms  conversion/floor",
                median(small.floor) * 1e3, median(small.conversion) * 1e3, median(empty_times) * 1e3);
    all_met &= verdict(spread(ratios(small.conversion, small.floor)), SMALL_TARGET);

    std::printf("peak memory of the conversion: empty program %.2f MiB\n", mib(empty_peak));
    const std::pair<const char*, long> peaks[] = {{"realistic table", realistic.peak_kib},
                                                  {"1 GB name", long_name.peak_kib},
                                                  {"1 GB blanks", long_blanks.peak_kib},
                                                  {"1 GB comment", long_comment.peak_kib},
                                                  {"three lines", small.peak_kib}};
    for (const auto& [label, peak] : peaks) {
        double above = mib(peak - empty_peak);
        bool met = above <= MEMORY_TARGET_MIB;
        std::printf("  %-24s %6.2f MiB  %+.2f MiB  target <= +%.2f  %s\n", label, mib(peak), above, MEMORY_TARGET_MIB,
                    met ? "ok" : "MISSED");
        all_met &= met;
    }
    std::printf("peak memory of the companions: realistic table against three lines\n");
    const std::tuple<const char*, long, long> companion_peaks[] = {{"check_weapons", check_peak, small_check_peak},
                                                                   {"dump_weapons", dump_peak, small_dump_peak}};
    for (const auto& [label, peak, small_peak] : companion_peaks) {
        double above = mib(peak - small_peak);
        bool met = above <= FLAT_MEMORY_TARGET_MIB;
        std::printf("  %-24s %6.2f MiB  %+.2f MiB  target <= +%.2f  %s\n", label, mib(peak), above,
                    FLAT_MEMORY_TARGET_MIB, met ? "ok" : "MISSED");
        all_met &= met;
    }

    must_succeed(run(work / "hostile",
                     {(programs / "generate_table").string(), std::to_string(TABLE_LINES), "1", "hostile"}, "/dev/null",
                     work / "hostile" / "w.txt"),
                 "generate_table hostile");
    const std::string realistic_table = read_whole(work / "table" / "w.txt");
    const std::string hostile_table = read_whole(work / "hostile" / "w.txt");
    fs::remove_all(work);
    const std::string long_fields = long_fields_table();

    std::printf("in-memory scan, GB/s, medians of %d rounds; fastest/scalar paired; /l: a line at a time\n", rounds);
    std::printf("  %-18s", "");
    for (const PathName& path : PATHS) {
        std::printf("  %7s", path.name);
    }
    std::printf("\n");
    const std::pair<const char*, PathRatios> scans[] = {
        {"realistic table", scan_paths("realistic table", realistic_table, rounds)},
        {"hostile table", scan_paths("hostile table", hostile_table, rounds)},
        {"long fields table", scan_paths("long fields table", long_fields, rounds)}};
    for (const auto& [label, scan] : scans) {
        all_met &= scan.alike;
        if (std::string(label) == "realistic table") {
            if (!scan.to_avx2_by_line.empty()) {
                Spread gain = spread(scan.to_avx2_by_line);
                std::printf("  %-18s fastest/AVX2/l      %5.2f [%.2f, %.2f]  information\n", label, gain.median,
                            gain.lowest, gain.highest);
            }
            continue;
        }
        std::printf("  %-18s fastest/scalar     ", label);
        all_met &= verdict(spread(scan.to_scalar), HOSTILE_TARGET);
        if (!scan.to_avx2_by_line.empty()) {
            std::printf("  %-18s fastest/AVX2/l     ", label);
            all_met &= verdict(spread(scan.to_avx2_by_line), NO_SLOWER_TARGET);
        }
    }
    return all_met ? 0 : 1;
}
