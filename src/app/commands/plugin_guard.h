#pragma once

#include "shell/shell.h"

#include <string_view>

// Plugin pages run in windows of their own ("plugin-" and the plugin id), in
// the shared dock ("plugins-dock") and in widget windows ("pw_" id "_" name).
// They reach the core through the same command channel as the meter's own
// pages, so every call passes this guard first: from a plugin window only the
// commands whose row in the command table is open to plugins
// (Audience::AlsoPlugins) get through. The label is the shell's, never the
// page's.
namespace ky::app::commands {

// Whether the label is a plugin window's (plugins::is_plugin_window_label):
// begins with "plugin-" (that alone counts), is exactly "plugins-dock", or is a
// widget label.
bool is_plugin_window_label(std::string_view label);

// Yes when the label is no plugin window's, or the command of that exact name
// (byte for byte) is open to plugins.
bool allowed_for_plugin_window(std::string_view label, std::string_view name);

// Hands the call to `inner` and answers its result when the caller may use the
// command; otherwise logs WARN "Refused {name} from plugin window {label}",
// rejects the call with "{name} isn't available to plugin windows" and
// answers Yes, so the shell adds no "not found" of its own. UI thread.
shell::Handled plugin_window_guard(shell::CommandHandler const& inner, shell::CommandCall& call);

}
