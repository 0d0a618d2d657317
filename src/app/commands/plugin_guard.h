#pragma once

#include "shell/shell.h"

#include <array>
#include <string_view>

// Plugin pages run in windows of their own ("plugin-" and the plugin id), in
// the shared dock ("plugins-dock") and in widget windows ("pw_" id "_" name).
// They reach the core through the same command channel as the meter's own
// pages, so every call passes this guard first: from a plugin window only the
// commands below get through. The label is the shell's, never the page's.
namespace ky::app::commands {

// Compared byte for byte, whole name.
inline constexpr std::array<std::string_view, 38> PLUGIN_WINDOW_COMMANDS {
    "dock_close",
    "dock_fold",
    "dock_hello",
    "layout_edit_start",
    "meter_shown",
    "open_settings_at",
    "open_settings_window",
    "open_url",
    "plugin_abyss_siege",
    "plugin_boss_follow",
    "plugin_boss_timers",
    "plugin_character_sheets",
    "plugin_close",
    "plugin_fps_admin",
    "plugin_fps_watch",
    "plugin_alive",
    "plugin_hello",
    "plugin_log",
    "plugin_screenshot",
    "plugin_set_docked",
    "plugin_storage_get",
    "plugin_storage_set",
    "plugin_widget_area",
    "plugin_widget_close",
    "plugin_widget_drag",
    "plugin_widget_hello",
    "plugin_widget_open",
    "plugin_widget_place",
    "plugin_widget_post",
    "plugin_widget_send",
    "plugin_widget_where",
    "plugin_widgets_lock",
    "plugin_widgets_locked",
    "layout_toggle_widget_lock",
    "plugin_window",
    "plugin_window_fit",
    "set_meter_shown",
    "start_tool_drag",
};

// Whether the label is a plugin window's (plugins::is_plugin_window_label):
// begins with "plugin-" (that alone counts), is exactly "plugins-dock", or is a
// widget label.
bool is_plugin_window_label(std::string_view label);

// Yes when the label is no plugin window's, or the name is on the list.
bool allowed_for_plugin_window(std::string_view label, std::string_view name);

// Hands the call to `inner` and answers its result when the caller may use the
// command; otherwise logs WARN "Refused {name} from plugin window {label}",
// rejects the call with "{name} isn't available to plugin windows" and
// answers Yes, so the shell adds no "not found" of its own. UI thread.
shell::Handled plugin_window_guard(shell::CommandHandler const& inner, shell::CommandCall& call);

}
