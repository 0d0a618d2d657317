#pragma once

#include "config/settings.h"
#include "shell/types.h"
#include "windows/context.h"
#include "windows/window_geometry.h"

#include <cstdint>
#include <optional>
#include <string>

// Where tool windows open and reopen: the geometry kept under
// window.<key>.x/.y/.w/.h (physical pixels; the keys settings, details, history
// and fight), the place a desktop kept under window.<label>.placed, and the
// saving on every move and resize. A saved place counts only while a monitor
// holds it. Shell requests here wait for the UI thread when called elsewhere,
// so callers hold no lock the UI thread may need. Any thread.
namespace ky::windows {

// window.<label>.<field> (field x, y, w or h) read as a kept number; none
// without a label or settings, or when the value does not read.
std::optional<std::int32_t> window_setting_i32(config::Settings const* settings, std::optional<std::string> const& label, char field);

// The place and size (logical) to build a window at: the saved place of `key`
// on the monitor that holds it (with its saved size when `saved_size` allows
// and it is larger than 200 x 150), else centred on the meter's monitor or the
// primary one, else (100, 100); the default size otherwise.
shell::Rect initial_window_place(Context context, std::optional<std::string> const& key, shell::Size default_size, SavedSize saved_size);

// After building: moves the window `label` to the saved place of `key` (or
// the place its desktop kept) and, except for settings, posts its saved size.
// False when there is no such place, it is a parked (minimized) place, or no
// monitor holds it; the last logs INFO "{key} window: saved position {x},{y}
// is off-desktop; ignoring".
bool restore_saved_place(Context context, std::string const& label, std::string const& key);

// The place for window `label`: `saved` unless it is missing or (0, 0), else
// window.<label>.placed when it reads and is not (0, 0), else none.
std::optional<shell::Point> kept_window_place(config::Settings const& settings, std::string const& label, std::optional<shell::Point> saved);

// Centres the window on the meter's monitor (physical pixels, by its outer
// size, or by `built`, the logical size it was built with, while the server
// has not given it that size yet), or on its own monitor when the meter does
// not exist; nothing when the shell cannot tell the monitor or the size.
void center_on_meter_monitor(Context context, std::string const& label, shell::Size built);

// Saves the place and size of the visible, not minimized window `label` under
// `key`; the details window also notes that the user placed it when it does not
// cover a monitor, and stores nothing while it belongs to a chosen monitor.
void store_window_place(Context context, std::string const& label, std::string const& key);

// Whether the physical rectangle covers a whole monitor.
bool covers_whole_monitor(Context context, shell::Rect rectangle);

// window.details.userPlaced is exactly "true".
bool details_user_placed(WindowState const& state);

// The monitor the details window belongs to and reopens on:
// dpsMeter.detailsMonitor trimmed, an unsigned 64-bit decimal with an optional
// "+"; none for "off", empty or unreadable text.
std::optional<std::uint64_t> details_monitor(config::Settings const& settings);
// The same read from the registered settings; none without them.
std::optional<std::uint64_t> details_monitor_setting(Context context);

// Moves or sizes a window in physical pixels through the shell's logical
// requests (by the window's own scale). Failures are dropped.
void move_physical(Context context, std::string const& label, shell::Point physical);
void resize_physical(Context context, std::string const& label, shell::Size physical);

}
