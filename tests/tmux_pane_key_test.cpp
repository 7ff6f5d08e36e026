// The keystroke on a real terminal: a terminal multiplexer's pane, typed
// into as a user types. Run against the Linux program, and, pointed at the
// Windows build (WEAPONS_RUNNER=wine), against its console path: Wine gives
// a console program on a terminal a real console built on it.
//
// In the pane a short script records the terminal's settings, runs the
// program, records its status and the settings again, then reads the
// terminal up to a marker that the test types behind the run: whatever
// the program left unread arrives there first.
#include "tmux_pane.h"
#include "tool_run.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string PROMPT = "Press C to convert W.txt to weapon.dat";
const std::string TABLE = "Axe 1 2 3\n";
constexpr char MARKER = '#';

// The Windows build runs from a command prompt, as a user runs it, whose
// console stays when the program ends: started alone, it would wait for a
// key after a message (see windows_test.cpp). Wine's command prompt,
// unlike Windows', takes a Ctrl-C meant for the program as its own and
// ends; for that key the program runs alone.
std::string pane_command(const std::string& program, bool from_command_prompt)
{
    const char* runner = std::getenv("WEAPONS_RUNNER");
    if (runner == nullptr) {
        return shell_quoted(program);
    }
    if (!from_command_prompt) {
        return std::string(runner) + " " + shell_quoted(program);
    }
    return std::string(runner) + " cmd /c " + shell_quoted(windows_path(program));
}

// With `type_ahead`, the script waits before starting the program until
// the test has typed it.
std::string pane_script(bool type_ahead, bool from_command_prompt)
{
    std::string program = pane_command(tool_path("convert_weapons"), from_command_prompt);
    std::string script = "stty -g > settings-before && ";
    if (type_ahead) {
        script += "touch ready-to-type && while [ ! -e typed ]; do sleep 0.02; done && ";
    }
    // The status is written once the terminal no longer echoes, so that
    // the marker typed on seeing it does not show.
    return script + program + "; status=$?; stty -g > settings-after; stty -icanon -echo min 1 time 0; " +
           "echo $status > status; IFS= read -r -d '" + MARKER + "' left; printf %s \"$left\" > leftover; " +
           "stty \"$(cat settings-before)\"; touch done";
}

struct PaneRun {
    const ScratchFolder& folder;
    TmuxPane pane;

    PaneRun(const ScratchFolder& run_folder, bool type_ahead, bool from_command_prompt = true)
        : folder(run_folder), pane(run_folder, pane_script(type_ahead, from_command_prompt))
    {
    }

    std::string screen() const
    {
        return pane.screen();
    }

    void press(const std::string& key) const
    {
        pane.press(key);
    }

    bool has(const std::string& name) const
    {
        return folder.exists(name);
    }
};

// The screen's lines that hold anything, each without its trailing blanks.
std::vector<std::string> shown_lines(const std::string& screen)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < screen.size()) {
        std::size_t end = screen.find('\n', at);
        end = end == std::string::npos ? screen.size() : end;
        std::string line = screen.substr(at, end - at);
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) {
            lines.push_back(line);
        }
        at = end + 1;
    }
    return lines;
}

struct KeyCase {
    const char* label;
    std::string keys; // as tmux send-keys names them
    bool converts;
    bool from_command_prompt = true; // under Wine (see pane_command)
};

TEST(TmuxPaneKey, OneKeyWithoutEnterOnARealTerminal)
{
    if (!tmux_available()) {
        GTEST_SKIP() << "needs tmux";
    }
    const std::vector<KeyCase> cases{
        {"c", "c", true},
        {"C", "C", true},
        {"another key", "x", false},
        {"Enter", "Enter", false},
        {"Escape", "Escape", false},
        {"Ctrl-C", "C-c", false, false},
        {"arrow key", "Up", false},
        {"function key", "F5", false},
    };
    for (const KeyCase& key : cases) {
        ScratchFolder folder;
        folder.write("w.txt", TABLE);
        PaneRun run(folder, false, key.from_command_prompt);
        ASSERT_TRUE(wait_for([&] { return run.screen().find(PROMPT) != std::string::npos; })) << key.label;
        run.press(key.keys);
        ASSERT_TRUE(wait_for([&] { return run.has("status"); })) << key.label << ": the program did not end";
        run.press(std::string(1, MARKER));
        ASSERT_TRUE(wait_for([&] { return run.has("done"); })) << key.label;
        EXPECT_EQ(folder.read("status"), "0\n") << key.label;
        EXPECT_EQ(folder.exists("weapon.dat"), key.converts) << key.label;
        EXPECT_EQ(folder.read("leftover"), "") << key.label << ": left for the shell";
        EXPECT_EQ(folder.read("settings-after"), folder.read("settings-before")) << key.label;
        EXPECT_EQ(shown_lines(run.screen()), std::vector<std::string>{PROMPT}) << key.label << ": echoed";
    }
}

TEST(TmuxPaneKey, InputTypedBeforeThePromptIsDiscarded)
{
    if (!tmux_available()) {
        GTEST_SKIP() << "needs tmux";
    }
    if (std::getenv("WEAPONS_RUNNER") != nullptr) {
        // Wine's console host takes in what the terminal holds on its own
        // time, racing the program's flush of the console's input: typing
        // just before the start reaches the program. A Windows console
        // holds such typing in its input buffer, where the flush discards it.
        GTEST_SKIP() << "discarding earlier typing races Wine's own reading of the terminal";
    }
    ScratchFolder folder;
    folder.write("w.txt", TABLE);
    PaneRun run(folder, true);
    ASSERT_TRUE(wait_for([&] { return run.has("ready-to-type"); }));
    run.press("c");
    ASSERT_TRUE(wait_for([&] { return run.screen().find('c') != std::string::npos; })); // echoed: it has arrived
    folder.write("typed", "");
    ASSERT_TRUE(wait_for([&] { return run.screen().find(PROMPT) != std::string::npos; }));
    run.press("x");
    ASSERT_TRUE(wait_for([&] { return run.has("status"); }));
    run.press(std::string(1, MARKER));
    ASSERT_TRUE(wait_for([&] { return run.has("done"); }));
    EXPECT_EQ(folder.read("status"), "0\n");
    EXPECT_FALSE(folder.exists("weapon.dat")) << "the key typed before the prompt was taken";
}

} // namespace
