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

// The whole of a file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The path of a program built beside the tests. CONVERT_WEAPONS_BIN_DIR
// and CONVERT_WEAPONS_EXE_SUFFIX point elsewhere, for another build.
std::string tool_path(const std::string& program);

// The line end of the programs' text output: "\n", or WEAPONS_LINE_END.
std::string tool_line_end();

// Runs `program` with `arguments` in `folder`, with `input` as its standard
// input. WEAPONS_RUNNER, when set, names a program that runs it (an emulator).
// `output_file`, when not empty, replaces standard output; `environment`
// holds NAME=VALUE settings added to the program's environment.
ToolRun run_tool(const std::filesystem::path& folder, const std::string& program,
                 const std::vector<std::string>& arguments, const std::string& input,
                 const std::string& output_file = "", const std::vector<std::string>& environment = {});
