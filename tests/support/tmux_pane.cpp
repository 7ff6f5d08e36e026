/*
 * Drives one tmux server per pane through command lines handed to a shell. The constructor stores
 * the `tmux -S socket` prefix that the other members extend, so they reach the server it started,
 * and the destructor kills that server.
 */
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char byte : text) {
        // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
        // reopens them: it's becomes 'it'\''s'.
        quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    }
    return quoted + "'";
}

bool tmux_available()
{
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TmuxPane::TmuxPane(const ScratchFolder& folder, const std::string& script)
    : tmux("tmux -S " + shell_quoted((folder.path / "tmux-socket").string()))
{
    // Each nested quoting is undone by one shell: the one system() starts, the one tmux starts,
    // and bash.
    std::string start = tmux + " new-session -d -x 100 -y 20 " +
                        shell_quoted("bash -c " + shell_quoted("cd " + shell_quoted(folder.path.string()) + " && " +
                                                               script + "; sleep 60"));
    EXPECT_EQ(std::system(start.c_str()), 0) << start;
}

TmuxPane::~TmuxPane()
{
    std::string stop = tmux + " kill-server 2>/dev/null";
    if (std::system(stop.c_str()) != 0) {
        // Gone already.
    }
}

std::string TmuxPane::screen() const
{
    std::string out;
    if (std::FILE* pipe = popen((tmux + " capture-pane -p").c_str(), "r")) {
        char bytes[4096];
        std::size_t count = 0;
        while ((count = std::fread(bytes, 1, sizeof bytes, pipe)) > 0) {
            out.append(bytes, count);
        }
        pclose(pipe);
    }
    return out;
}

void TmuxPane::press(const std::string& key) const
{
    std::string command = tmux + " send-keys " + shell_quoted(key);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}
