#pragma once

#include "windows/plugin_seam.h"

#include <memory>

// The plugin seam of this build, which has no plugin host yet: it answers every
// question as a program without plugins and sends nothing. The plugin host
// takes its place when it is built. Any thread.
namespace ky::app {

std::shared_ptr<windows::PluginSeam> no_plugin_host_seam();

}
