// Runs one of the project's programs as a user would, in a folder of its
// own, and captures what it did.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    bool exited;     // ended by exit, not by a signal
    int exit_status; // when exited
    int signal;      // when not
    std::string out; // standard output
    std::string err; // standard error
};

// A fresh, empty folder under the system's temporary folder, removed with
// the object.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

// A file's bytes, as far as they can be read; empty when it cannot be
// opened.
std::string read_file(const std::filesystem::path& path);

// The path of a program built beside the tests. CONVERT_WEAPONS_BIN_DIR
// and CONVERT_WEAPONS_EXE_SUFFIX point elsewhere, for another build.
std::string tool_path(const std::string& program);

// The name Wine gives `path` on its Z: drive, which holds the Linux root.
std::string windows_path(const std::string& path);

// The line end of the programs' text output: "\n", or WEAPONS_LINE_END.
std::string tool_line_end();

// Text as the programs print it on this platform: each line feed as
// tool_line_end().
std::string as_printed(const std::string& text);

// How a run differs from a plain one.
struct RunOptions {
    std::string output_file;              // replaces standard output when not empty
    std::vector<std::string> environment; // NAME=VALUE settings added to the program's
    long long file_size_limit = -1;       // RLIMIT_FSIZE in bytes, when not negative
    std::string input_path;               // standard input opened from here instead
    bool input_closed = false;            // no standard input at all
    bool unprivileged = false;            // run as "nobody" (the tests run as root in CI)
    std::vector<int> ignored_signals;     // left ignored, as nohup does
    bool output_to_closed_pipe = false;   // standard output a pipe whose reader is gone
};

// The user id that RunOptions::unprivileged runs as.
inline constexpr unsigned UNPRIVILEGED_USER = 65534;

// Runs `program` with `arguments` in `folder`, with `input` as its standard
// input. WEAPONS_RUNNER, when set, names a program that runs it (an emulator).
ToolRun run_tool(const std::filesystem::path& folder, const std::string& program,
                 const std::vector<std::string>& arguments, const std::string& input, const RunOptions& options);

// As above, `output_file`, when not empty, replacing standard output and
// `environment` adding NAME=VALUE settings to the program's environment.
ToolRun run_tool(const std::filesystem::path& folder, const std::string& program,
                 const std::vector<std::string>& arguments, const std::string& input,
                 const std::string& output_file = "", const std::vector<std::string>& environment = {});

// The names in `folder`, sorted.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);
