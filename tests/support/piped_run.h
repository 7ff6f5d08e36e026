// convert_weapons reading its table from a FIFO that the test feeds, so
// that the test can act while the run is part way. Every wait is bounded,
// so that a run that fails to start or stops reading fails the test
// instead of hanging it.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

struct PipedRun {
    std::filesystem::path folder;
    pid_t child = -1; // the run, until it has been waited for
    int table = -1;   // the FIFO's writing end, w.txt to the run

    // Runs convert_weapons in `folder` (under WEAPONS_RUNNER, when set)
    // with "c" typed, from a file "key" there, and its output discarded,
    // `ignored_signals` left ignored as nohup leaves them and `environment`
    // adding NAME=VALUE settings; returns once it has opened w.txt.
    PipedRun(std::filesystem::path where, const std::vector<int>& ignored_signals,
             const std::vector<std::string>& environment = {});
    ~PipedRun();
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    // Whether it has ended, leaving it to be waited for.
    bool ended() const;

    // True once the run holds the file the records go to: an ordinary
    // file, or with `new_file`, one with no name or a new file's name.
    bool holds_output(bool new_file) const;

    bool wait_for_output(bool new_file = true) const;

    // Writes all of `bytes` to the table, as fast as the run reads them.
    bool feed(const std::string& bytes) const;

    // Ends the table and waits for the run's end; its wait status.
    int finish();
};
