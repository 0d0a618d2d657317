#pragma once

#include "shell/shell.h"
#include "windows/watch_thread.h"

#include <string>

namespace ky::windows {

// After a tool window's edge drag: waits 150 ms, then while the primary button
// is held (50 ms at a time, at most 1,200 times: 60 s), then sets the window's
// size to the inner size it has now, so the page and the window agree on it.
// Runs on the thread "tool-resize"; one that cannot start is logged at WARN and
// skipped. Any thread.
void start_tool_resize_wait(shell::Shell& shell, std::string const& label);
void start_tool_resize_wait(shell::Shell& shell, std::string const& label, WatchEnv const& env);

// The wait's last step: the window's size set to its current inner size
// (physical pixels, handed to the shell in its logical ones). Failures are ignored.
void settle_tool_size(shell::Shell& shell, std::string const& label);

}
