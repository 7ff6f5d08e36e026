/*
 * Runs a program in a child process with files as its standard streams, then returns how it ended
 * and what it printed. The shorter run_tool only fills in RunOptions for the longer one, which
 * keeps the input and the captures in a ScratchFolder of its own, so they do not show up in a
 * folder_listing of the program's folder. Environment variables choose the program's place, its
 * runner and its line end, so the same tests can drive another build.
 */
#include "tool_run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string setting(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty gives an empty string, not the fallback.
    return value != nullptr ? value : fallback;
}

} // namespace

std::string read_file(const fs::path& path)
{
    // Plain reads, not a stream's: a file under /proc fails to read with
    // ESRCH once its process has ended, which a stream would throw on.
    std::string text;
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return text;
    }
    char bytes[65536];
    // A read error ends the loop just as the end of the file does, keeping the bytes read before
    // it.
    for (ssize_t count; (count = read(file, bytes, sizeof bytes)) > 0;) {
        text.append(bytes, static_cast<std::size_t>(count));
    }
    close(file);
    return text;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "weapons-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards `pattern` is the new folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        // Going on would write the test's files into the current folder.
        std::perror("no temporary folder for a test");
        std::abort();
    }
    path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void ScratchFolder::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(path / name, std::ios::binary) << bytes;
}

std::string ScratchFolder::read(const std::string& name) const
{
    return read_file(path / name);
}

bool ScratchFolder::exists(const std::string& name) const
{
    std::error_code ignored;
    // The link itself is looked at, not its target, so a dangling symbolic link counts as
    // existing.
    return fs::exists(fs::symlink_status(path / name, ignored));
}

std::string tool_path(const std::string& program)
{
    return setting("CONVERT_WEAPONS_BIN_DIR", TOOL_BIN_DIR) + "/" + program + setting("CONVERT_WEAPONS_EXE_SUFFIX", "");
}

std::string windows_path(const std::string& path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string tool_line_end()
{
    return setting("WEAPONS_LINE_END", "") == "crlf" ? "\r\n" : "\n";
}

std::string as_printed(const std::string& text)
{
    const std::string line_end = tool_line_end();
    std::string printed;
    for (char byte : text) {
        if (byte == '\n') {
            printed += line_end;
        } else {
            printed += byte;
        }
    }
    return printed;
}

ToolRun run_tool(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& input, const std::string& output_file, const std::vector<std::string>& environment)
{
    RunOptions options;
    options.output_file = output_file;
    options.environment = environment;
    return run_tool(folder, program, arguments, input, options);
}

std::vector<std::string> folder_listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun run_tool(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& input, const RunOptions& options)
{
    const std::string& output_file = options.output_file;
    ScratchFolder capture_folder;
    const fs::path& capture = capture_folder.path;
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the child opens it.
    std::ofstream(capture / "in", std::ios::binary) << input;

    std::vector<std::string> words;
    std::string runner = setting("WEAPONS_RUNNER", "");
    if (!runner.empty()) {
        words.push_back(runner);
    }
    words.push_back(tool_path(program));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into the strings of `words`, which must not change again before execvp.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::string out_path = output_file.empty() ? (capture / "out").string() : output_file;
    pid_t child = fork();
    if (child == 0) {
        // Opened before chdir, so relative input and output paths start from the test's current
        // folder, not from `folder`; also before the user changes, while the permissions still
        // suffice.
        std::string in_path = options.input_path.empty() ? (capture / "in").string() : options.input_path;
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        int reader_gone[2];
        if (options.output_to_closed_pipe && pipe(reader_gone) == 0) {
            // With the reading end closed, a write to standard output raises SIGPIPE, or fails
            // with EPIPE where that signal is ignored.
            close(reader_gone[0]);
            dup2(reader_gone[1], STDOUT_FILENO);
        }
        if (options.input_closed) {
            close(STDIN_FILENO);
        }
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int signal_number : options.ignored_signals) {
            // An ignored signal stays ignored across exec, whereas a handler would be reset.
            signal(signal_number, SIG_IGN);
        }
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (options.unprivileged && geteuid() == 0 &&
            (setgid(UNPRIVILEGED_USER) != 0 || setuid(UNPRIVILEGED_USER) != 0)) {
            _exit(127);
        }
        for (const std::string& setting : options.environment) {
            // Split at the first equals sign, so A=b=c sets A to b=c.
            std::string name = setting.substr(0, setting.find('='));
            setenv(name.c_str(), setting.substr(name.size() + 1).c_str(), 1);
        }
        // Returns only on failure, which the test then sees as exit status 127.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ToolRun run{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                WIFSIGNALED(status) ? WTERMSIG(status) : 0, output_file.empty() ? read_file(capture / "out") : "",
                read_file(capture / "err")};
    return run;
}
