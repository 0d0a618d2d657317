#pragma once

#include "app/app_handle.h"

#include <string>

// Steps the tool windows hand to the focus watchers and to the window commands.
namespace ky::app {

// After a tool window lost the focus: the 150 ms check that keeps it on top
// while the meter or the game is in front, or drops it behind. Any thread.
void start_focus_loss_check(AppHandle app, std::string const& label);

// After a tool window was shown on top without the focus: follows the front
// until it passes to another program, then drops the window behind. One watch
// per label. Any thread.
void start_focus_watch(AppHandle app, std::string const& label);

// After the details window was built on a monitor: shows and focuses it a
// little later in case its page never reports ready. Any thread.
void start_details_safety_net(AppHandle app);

}
