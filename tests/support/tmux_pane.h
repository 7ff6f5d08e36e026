// A terminal multiplexer's pane, a real terminal that a test types into as
// a user types and whose screen it reads; in it Wine gives a console
// program a console built on that terminal.
#pragma once

#include "tool_run.h"

#include <string>

// `text` as one word for a POSIX shell, whatever bytes it holds.
std::string shell_quoted(const std::string& text);

// Whether tmux can be run here.
bool tmux_available();

struct TmuxPane {
    std::string tmux; // the command that reaches this pane's own server

    // Runs the shell commands `script` in a new pane, in `folder`, whose
    // server's socket lies there too. The pane stays after the script
    // for a while, for its screen to be read.
    TmuxPane(const ScratchFolder& folder, const std::string& script);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The pane's screen as it shows it, escape sequences interpreted.
    std::string screen() const;

    // Types `key`, as tmux send-keys names it.
    void press(const std::string& key) const;
};
