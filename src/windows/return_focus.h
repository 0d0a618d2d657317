#pragma once

#include "base/result.h"
#include "platform/front_window.h"
#include "shell/shell.h"
#include "windows/watch_thread.h"

#include <cstdint>
#include <optional>
#include <string>

// Overlay windows must never keep the keyboard focus away from the game: they
// are made unable to take the focus, and for their first 10 s any front they
// take anyway is handed back to the window that had it before.
namespace ky::windows {

// The window in front now (its X11 id), or nothing. Callers read it before they
// create an overlay, to hand to set_no_activate. Any thread.
std::optional<std::uint64_t> front_window_now();
// The same through a watcher environment's probe.
std::optional<std::uint64_t> front_window_now(WatchEnv const& env);

// One return-focus watch (on its own thread): whenever the window of `label`
// holds the front, the front goes back to `previous` and the INFO line
// "A widget took the front; given back to the window before it: {}" says
// whether that request went out. It never stops early, so for the watch's whole
// life any return of the front to the window is undone again.
class ReturnFocusWatch {
public:
    ReturnFocusWatch(shell::Shell& shell, std::string label, std::uint64_t previous, front_window::Probe& probe);
    Watch pass();

private:
    shell::Shell& m_shell;
    std::string m_label;
    std::uint64_t m_previous;
    front_window::Probe& m_probe;
};

// Makes the window never take the focus. With a previous front window other
// than this window, it also starts the thread "return-focus" (a pass every
// 100 ms, 100 passes: 10 s); a thread that cannot start is logged at WARN and
// skipped. Fails with the shell's text when the window does not exist. Any thread.
Result<void> set_no_activate(shell::Shell& shell, std::string const& label, std::optional<std::uint64_t> previous);
Result<void> set_no_activate(shell::Shell& shell, std::string const& label, std::optional<std::uint64_t> previous, WatchEnv const& env);

// Once, when enabled and the window holds the front: gives the front back to
// `previous` and logs INFO "A widget's page took the front as it loaded; given
// back: {}". Nothing when previous is this window or nothing. Any thread.
void give_focus_back(shell::Shell& shell, std::string const& label, bool enabled, std::optional<std::uint64_t> previous);
void give_focus_back(shell::Shell& shell, std::string const& label, bool enabled, std::optional<std::uint64_t> previous, front_window::Probe& probe);

}
