#pragma once

#include "windows/context.h"

#include <string>

// Steps the tool windows hand to the focus watchers and to the window commands.
namespace ky::windows {

// The watcher environment the context carries, else the process's own.
WatchEnv const& watch_env(Context context);

// After a tool window lost the focus: the 150 ms check that keeps it on top
// while the meter or the game is in front, or drops it behind. Any thread.
void start_focus_loss_check(Context context, std::string const& label);

// After the details window was built on a monitor: 1.5 s later on the
// runtime's timer, shows and focuses it (and logs INFO "details window revealed
// (safety net)") in case its page never revealed it; nothing when the window
// is gone by then. Any thread.
void reveal_details_safety_net(Context context);

}
