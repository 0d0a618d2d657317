#pragma once

#include "base/result.h"
#include "shell/types.h"
#include "windows/context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A plugin's widget windows ("pw_", the plugin id, "_", the widget name, the
// page plugin-widget.html): small transparent windows kept above the others,
// out of the taskbar, without a frame, that never take the keyboard focus. At
// most 16 a plugin. A new one opens at its kept place, else beside the plugin's
// open widgets, else near its kept ones, always brought onto some screen. Moves
// are kept 600 ms after the last one of a burst, and the plugin hears
// "widget-moved" once for the burst. Shell requests wait for the UI thread when
// called elsewhere, so no caller holds a lock the UI thread may need. Any thread
// unless said otherwise.
namespace ky::windows {

inline constexpr int MOST_WIDGETS_A_PLUGIN = 16;

// Opens plugin `plugin`'s widget `name` at `width` × `height` logical pixels, or
// shows, resizes and re-places it when its window exists (also when its plugin
// closed it). The caller has checked the name, the permission and the sizes
// and keeps a second opening of the same label waiting; `plugin_name` is the
// name the plugin gives itself (the window's title), or why there is none.
// Fails with "at most 16 widgets" when the plugin has 16 windows and none
// closed (a closed one is destroyed to make room), then with `plugin_name`'s
// error when a window must be built, or the shell's text when it cannot be.
Result<void> open_widget_window(Context context, Result<std::string> const& plugin_name, std::string const& plugin, std::string const& name,
    double width, double height);

// The labels of plugin `plugin`'s widget windows, in the shell's listing order.
std::vector<std::string> widgets_of(Context context, std::string_view plugin);

// The labels of every widget window, of every plugin, in the shell's order.
std::vector<std::string> all_widget_windows(Context context);

// The kept place of the widget, as the setting reads; none when there is none.
std::optional<shell::Point> saved_position(Context context, std::string_view plugin, std::string_view name);

// Near the kept places of the plugin's widgets (plugins::widgets::place_near_kept
// over the work areas); none when it has none.
std::optional<shell::Point> place_near_siblings(Context context, std::string_view plugin);

// The place `place` for the window `label`, brought onto some screen for the
// window's outer size (64 × 64 when unreadable). A changed place is logged at
// INFO and, for a widget, kept as its place.
shell::Point keep_on_screen(Context context, std::string const& label, shell::Point place);

// The work areas of the monitors, in the shell's order; empty when unreadable.
std::vector<shell::Rect> monitor_rects(Context context);

// Closes every widget window of plugin `plugin` (hidden ones too) and forgets
// their closed marks and click areas; their kept places stay.
void close_all_of(Context context, std::string_view plugin);

// A move of a widget window (outer corner, physical pixels): the latest place
// of a burst is kept 600 ms after its first move, and the plugin hears
// "widget-moved" {name, x, y} once. A label that is no widget's is ignored.
// UI thread.
void on_widget_moved(Context context, std::string const& label, shell::Point place);

// Takes out what open_widget_window noted on the desk for the widget `label`;
// none when nothing is noted (or already taken), or without the state.
std::optional<OpenForeground> take_open_foreground(Context context, std::string const& label);

}
