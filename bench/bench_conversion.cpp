// bench_conversion: measures convert_weapons against a plain copy, a naive
// converter and an empty program, all run in turn in the same rounds so
// that the machine's drift touches each alike; and, in this process, the
// scan's paths on a realistic and a hostile table in memory, through the
// entry point that the tests use. Prints the figures and whether each
// meets its target; exits 1 when one does not.
//
//   bench_conversion [ROUNDS]      (default 9)
//
// Works in a folder under the system's temporary folder (about 400 MB).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "line_scan.h"

namespace fs = std::filesystem;

namespace {

constexpr long TABLE_LINES = 1000000;
constexpr std::size_t ONE_LINE_BYTES = std::size_t{100} * 1000 * 1000;
constexpr int SMALL_TABLE_RUNS = 300;

constexpr double COPY_RATIO_TARGET = 2.0;    // conversion time / copy time, at most
constexpr double NAIVE_RATIO_TARGET = 10.0;  // naive time / conversion time, at least
constexpr double MEMORY_TARGET_MIB = 1.0;    // above the empty program, at most
constexpr double SMALL_RATIO_TARGET = 1.5;   // three-line table / empty program, at most
constexpr double HOSTILE_RATIO_TARGET = 1.1; // hostile table, fastest path / scalar path, at most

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

// Scans the whole of `table` in memory as the converter does, by `path`;
// returns the seconds it took.
double scan_in_memory(const std::string& table, ScanPath path)
{
    auto start = std::chrono::steady_clock::now();
    ByteSource source = memory_byte_source(table.data(), table.size());
    WeaponRecord record{};
    unsigned long checksum = 0;
    while (!byte_source_at_end(source)) {
        checksum += static_cast<unsigned long>(convert_weapon_line(source, record, path));
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Used, so that the scan is not optimised away.
    if (checksum == 0 && !table.empty()) {
        std::fputs("", stderr);
    }
    return elapsed.count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool verdict(bool met)
{
    std::printf("  %s\n", met ? "ok" : "MISSED");
    return met;
}

void must_succeed(const Run& result, const char* what)
{
    if (result.status != 0) {
        std::fprintf(stderr, "bench_conversion: %s failed with status %d\n", what, result.status);
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    fs::path programs = fs::canonical("/proc/self/exe").parent_path();
    std::string converter = (programs / "convert_weapons").string();
    std::string naive = (programs / "naive_convert").string();
    std::string empty = (programs / "empty_program").string();
    std::string dd = "/bin/dd";

    fs::path work = fs::temp_directory_path() / "weapons-bench";
    fs::remove_all(work);
    fs::create_directories(work / "table");
    fs::create_directories(work / "one-line");
    fs::create_directories(work / "small");
    fs::path key = work / "key";
    std::ofstream(key) << "c";

    must_succeed(run(work / "table", {(programs / "generate_table").string(), std::to_string(TABLE_LINES)}, "/dev/null",
                     work / "table" / "w.txt"),
                 "generate_table");
    {
        std::ofstream line(work / "one-line" / "w.txt", std::ios::binary);
        line << "Giant_";
        std::string block(1 << 20, 'x');
        for (std::size_t written = 0; written < ONE_LINE_BYTES; written += block.size()) {
            line << block;
        }
        line << " 1 2 3 4 5 6 7 8 9 10 11\n";
    }
    std::ofstream(work / "small" / "w.txt") << "Dagger 4 1 0 10 2 0 0 0 50 1 0\n"
                                               "Long_sword 9 3 1 35 4 0 0 0 300 2 0\n"
                                               "Crossbow 11 4 1 45 5 25 -1 0 700 3 2\n";

    std::vector<double> copy_times;
    std::vector<double> convert_times;
    std::vector<double> naive_times;
    long convert_peak = 0;
    for (int round = 0; round < rounds; ++round) {
        Run copy = run(work / "table", {dd, "if=w.txt", "of=copy.dat", "bs=128K"}, key);
        Run conversion = run(work / "table", {converter}, key);
        Run plain = run(work / "table", {naive}, key);
        must_succeed(copy, "dd");
        must_succeed(conversion, "convert_weapons");
        must_succeed(plain, "naive_convert");
        copy_times.push_back(copy.seconds);
        convert_times.push_back(conversion.seconds);
        naive_times.push_back(plain.seconds);
        convert_peak = std::max(convert_peak, conversion.peak_kib);
    }
    long line_peak = 0;
    long empty_peak = 0;
    std::vector<double> small_times;
    std::vector<double> empty_times;
    for (int i = 0; i < 3; ++i) {
        Run one_line = run(work / "one-line", {converter}, key);
        must_succeed(one_line, "convert_weapons on one line");
        line_peak = std::max(line_peak, one_line.peak_kib);
    }
    for (int i = 0; i < SMALL_TABLE_RUNS; ++i) {
        Run small = run(work / "small", {converter}, key);
        Run nothing = run(work / "small", {empty}, key);
        must_succeed(small, "convert_weapons on three lines");
        small_times.push_back(small.seconds);
        empty_times.push_back(nothing.seconds);
        empty_peak = std::max(empty_peak, nothing.peak_kib);
    }

    fs::create_directories(work / "hostile");
    must_succeed(run(work / "hostile",
                     {(programs / "generate_table").string(), std::to_string(TABLE_LINES), "1", "hostile"}, "/dev/null",
                     work / "hostile" / "w.txt"),
                 "generate_table hostile");
    std::ifstream realistic_file(work / "table" / "w.txt", std::ios::binary);
    const std::string realistic{std::istreambuf_iterator<char>(realistic_file), {}};
    std::ifstream hostile_file(work / "hostile" / "w.txt", std::ios::binary);
    const std::string hostile{std::istreambuf_iterator<char>(hostile_file), {}};
    std::vector<double> realistic_scalar;
    std::vector<double> realistic_fastest;
    std::vector<double> hostile_scalar;
    std::vector<double> hostile_fastest;
    for (int round = 0; round < rounds; ++round) {
        realistic_scalar.push_back(scan_in_memory(realistic, SCAN_PATH_SCALAR));
        realistic_fastest.push_back(scan_in_memory(realistic, SCAN_PATH_BEST));
        hostile_scalar.push_back(scan_in_memory(hostile, SCAN_PATH_SCALAR));
        hostile_fastest.push_back(scan_in_memory(hostile, SCAN_PATH_BEST));
    }

    double table_mb = static_cast<double>(fs::file_size(work / "table" / "w.txt")) / 1e6;
    double convert = median(convert_times);
    double copy = median(copy_times);
    double plain = median(naive_times);
    double small = median(small_times);
    double nothing = median(empty_times);
    double convert_above = static_cast<double>(convert_peak - empty_peak) / 1024.0;
    double line_above = static_cast<double>(line_peak - empty_peak) / 1024.0;

    bool all_met = true;
    std::printf("table: %ld lines, %.1f MB; medians of %d rounds\n", TABLE_LINES, table_mb, rounds);
    std::printf("conversion           %8.1f ms  (%.0f MB/s)\n", convert * 1e3, table_mb / convert);
    std::printf("copy, dd bs=128K     %8.1f ms  conversion/copy  %5.2f  target <= %.1f", copy * 1e3, convert / copy,
                COPY_RATIO_TARGET);
    all_met &= verdict(convert / copy <= COPY_RATIO_TARGET);
    std::printf("naive fgets+sscanf   %8.1f ms  naive/conversion %5.1f  target >= %.0f", plain * 1e3, plain / convert,
                NAIVE_RATIO_TARGET);
    all_met &= verdict(plain / convert >= NAIVE_RATIO_TARGET);
    std::printf("peak memory: empty program %.2f MiB\n", static_cast<double>(empty_peak) / 1024.0);
    std::printf("  %.0f MB table       %8.2f MiB  %+.2f MiB  target <= +%.0f", table_mb,
                static_cast<double>(convert_peak) / 1024.0, convert_above, MEMORY_TARGET_MIB);
    all_met &= verdict(convert_above <= MEMORY_TARGET_MIB);
    std::printf("  one 100 MB line    %8.2f MiB  %+.2f MiB  target <= +%.0f", static_cast<double>(line_peak) / 1024.0,
                line_above, MEMORY_TARGET_MIB);
    all_met &= verdict(line_above <= MEMORY_TARGET_MIB);
    std::printf("three-line table     %8.3f ms  empty program %.3f ms, ratio %.2f  target <= %.1f", small * 1e3,
                nothing * 1e3, small / nothing, SMALL_RATIO_TARGET);
    all_met &= verdict(small / nothing <= SMALL_RATIO_TARGET);
    const char* fastest = "scalar";
    if (scan_path_available(SCAN_PATH_AVX2)) {
        fastest = "AVX2";
    } else if (scan_path_available(SCAN_PATH_SSE41)) {
        fastest = "SSE4.1";
    }
    std::printf("in-memory scan, fastest path here: %s\n", fastest);
    std::printf("  realistic table    %8.1f ms  scalar path %.1f ms\n", median(realistic_fastest) * 1e3,
                median(realistic_scalar) * 1e3);
    double hostile_ratio = median(hostile_fastest) / median(hostile_scalar);
    std::printf("  hostile table      %8.1f ms  scalar path %.1f ms, ratio %.2f  target <= %.1f",
                median(hostile_fastest) * 1e3, median(hostile_scalar) * 1e3, hostile_ratio, HOSTILE_RATIO_TARGET);
    all_met &= verdict(hostile_ratio <= HOSTILE_RATIO_TARGET);

    fs::remove_all(work);
    return all_met ? 0 : 1;
}
