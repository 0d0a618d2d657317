#pragma once

#include <string>

namespace ky::shell::gtk {

// The script world that holds the command channel. Page scripts run in the
// page's own world and cannot reach into this one.
inline constexpr const char* BRIDGE_WORLD = "ky-shell-bridge";
// The script-message handler of the command channel, registered in that world only.
inline constexpr const char* INVOKE_HANDLER = "kyInvoke";

// Runs in the bridge world of the top frame of our asset pages: forwards the
// page's requests to the handler and delivers replies and events back to it.
const char* bridge_world_script();

// Runs in the page's own world of the same frames: the page interface
// `window.kyShell` (invoke, listen, unlisten, the window's label, visibility
// and title, opening a link). `label_json` is the window's label as a JSON string.
std::string page_interface_script(const std::string& label_json);

}
