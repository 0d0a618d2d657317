#pragma once

#include "platform/front_window.h"
#include "shell/shell.h"
#include "windows/watch_thread.h"
#include "windows/watched_labels.h"

#include <cstdint>
#include <string>

// Tool windows stay above other windows while the user is in the game or in the
// program, and drop behind once the front passes to another program: the check
// 150 ms after a tool window loses the focus, and the focus watch that follows
// one label until then.
namespace ky::windows {

// One focus watch (on its own thread): it remembers whether the front lay with
// the program or the game, and when the front passes from there to another
// program it asks the UI thread to take the window out of the always-on-top
// layer and stops. It stops as well when the window is gone or has the focus.
class FocusWatch {
public:
    FocusWatch(shell::Shell& shell, std::string label, front_window::Probe& probe);
    Watch pass();

private:
    shell::Shell& m_shell;
    std::string m_label;
    front_window::Probe& m_probe;
    bool m_front_before;
};

// Starts the focus watch thread "focus-watch" for the label unless one runs:
// 250 ms between passes, at most 7,200 passes (30 minutes). A thread that cannot
// start is logged at WARN and its label leaves the set at once. Any thread.
WatchStart spawn_focus_watch_once(shell::Shell& shell, std::string const& label);
WatchStart spawn_focus_watch_once(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env);

// The step run on the UI thread 150 ms after a tool window lost the focus: when
// the window still exists and has not taken the focus back, it starts the
// focus watch while the front lies with the program or the game (or nowhere),
// and otherwise takes the window out of the always-on-top layer.
void focus_loss_step(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env);

// Starts the thread "focus-check" that waits 150 ms and then posts
// focus_loss_step to the UI thread. Any thread.
void focus_loss_check(shell::Shell& shell, std::string const& label);
void focus_loss_check(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env);

}
