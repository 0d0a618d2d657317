#pragma once

#include "app/app_handle.h"
#include "logging/watchdog.h"

#include <optional>
#include <string>
#include <vector>

namespace ky::app {

// The ids of the plugins whose pages run: those whose own window ("plugin-"
// and the id) is among the labels, in label order, then, when the dock is
// among them, the tabs it shows (`dock_tabs`) not already named.
std::vector<std::string> open_plugin_pages(std::vector<std::string> const& labels, std::vector<std::string> const& dock_tabs);

// What the stall watchdog reaches through the handle: UI probes go through the
// shell's post, runtime probes onto the async runtime, and the open pages are
// the plugin windows that exist and the tabs of a dock that exists. Any thread.
logging::watchdog::Host watchdog_host(AppHandle app);

}
