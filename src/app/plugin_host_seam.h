#pragma once

#include "app/app_handle.h"
#include "plugins/host/plugin_host.h"
#include "windows/plugin_seam.h"

#include <memory>

// The plugin seam over the plugin host: it answers which plugins hold a
// permission and the visibility rules of plugin pages, and sends the program's
// events to the plugin pages through the app's shell. Until setup installs it,
// the window code hears the seam of a program without plugins
// (windows::plugin_seam()). Any thread.
namespace ky::app {

struct AppState;

std::shared_ptr<windows::PluginSeam> plugin_host_seam(AppHandle app, std::shared_ptr<plugins::PluginHost> host);

// The plugin host over the application state's settings, folder and store.
std::shared_ptr<plugins::PluginHost> new_plugin_host(AppHandle app, AppState const& state);

// Rebuilds the plugin hotkeys after a load.
void sync_plugin_hotkeys(AppHandle app);

}
