#pragma once

#include "app/app_handle.h"
#include "logging/watchdog.h"

#include <optional>
#include <string>
#include <vector>

namespace ky::app {

// The ids of the plugins whose page windows ("plugin-" and the id) are among
// the labels, in label order.
std::vector<std::string> open_plugin_pages(std::vector<std::string> const& labels);

// What the stall watchdog reaches through the handle: UI probes go through the
// shell's post, runtime probes onto the async runtime, and the open pages are
// the plugin windows that exist. Any thread.
logging::watchdog::Host watchdog_host(AppHandle app);

}
