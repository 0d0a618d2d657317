#pragma once

#include "base/result.h"
#include "plugins/places/place_writes.h"
#include "shell/types.h"
#include "windows/context.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ky::plugins {
class PluginHost;
}

// A plugin's own window ("plugin-" and its id, the page plugin-host.html): built
// at its kept size, kept above the other windows, moved to its kept place while
// that place lies on a work area, and shown or hidden for the player and for the
// plugin's own page. Places and sizes are kept through the throttled writes of
// PlaceWrites, run by the async runtime's timers. The dock shares the place
// operations under the place key "_dock". Shell requests wait for the UI thread
// when called elsewhere, so no caller holds a lock the UI thread may need. Any
// thread unless said otherwise.
namespace ky::windows {

// What the plugin windows keep for the life of the process: the pending place
// and size writes with the show times, and the size each window had before its
// first fit to a page's content (physical pixels). Found in the shell's state
// registry, made at the first use.
struct PluginWindowTables {
    plugins::PlaceWrites writes;
    std::mutex fit_mutex; // guards fit_sizes; held for one insertion or removal
    std::unordered_map<std::string, shell::Size> fit_sizes; // guarded by fit_mutex
};

PluginWindowTables& plugin_window_tables(shell::Shell& shell);

// "plugin-" and the id.
std::string plugin_window_label(std::string const& id);

// The place to move the window `label` to: its kept place under `place_key`
// (dpsMeter.pluginWindow.<key>, else the place its desktop kept), while some
// monitor's work area holds it. Physical pixels.
std::optional<shell::Point> saved_window_position(Context context, std::string const& label, std::string const& place_key);

// Opens the window of loaded plugin `id`, built hidden when `show` is false; an
// open window is shown at its kept place and focused when `show` is true, and
// left alone when it is false. Fails with "plugins are not available" without a
// host, "no such plugin", or the shell's text when it cannot build the window.
Result<void> open_plugin_window(Context context, plugins::PluginHost const* host, std::string const& id, bool show);

// Shows the window `label` on top without taking the focus, at its kept place
// when it has one, and applies that place again 40, 160 and 410 ms later (the
// desktop may shift a window it maps). Moves within 0.7 s of this are not kept.
void show_at_kept_place(Context context, std::string const& label, std::string const& place_key);

// Opens the windows of the plugins that live in a window of their own, are not
// turned off and have none yet, hidden where the player left them hidden. A
// plugin that cannot be opened is logged and the others follow. UI thread or any.
void open_plugin_windows(Context context, plugins::PluginHost const* host);

// Closes plugin `id`'s own window when it has one, storing first the place and
// size it was moved to whose write still waits, so a window opened again at
// once comes back where the player left it. Its widgets close with it (the
// window-event hook). Any thread.
void close_plugin_window(Context context, std::string const& id);

// Brings the windows in step with what a reload of the plugins left loaded, as
// a fresh start would have them: the windows and widgets of plugins that no
// longer load close, the others stay, and the windows of plugins kept in a
// window of their own that now load open (open_plugin_windows, which also
// syncs the dock). UI thread.
void follow_plugin_reload(Context context, plugins::PluginHost const* host);

// Records the player's wish for plugin `id`'s window or dock tab ("shown",
// "hidden", any other text kept as given, or none to forget it) in
// dpsMeter.pluginWindows, reading, changing and writing it under one lock, and
// first tells the plugin "visible" for the first two, in the dock or in its own
// window. The one writer of that setting for windows and tabs alike.
void set_window_state(Context context, plugins::PluginHost const* host, std::string const& id, std::optional<std::string> const& state);

// The window-event hook's moves (outer corner) and resizes (inner size) of a
// plugin window or the dock, physical pixels: kept in the settings at most
// once per 600 ms per window, never within 0.7 s of a show. UI thread.
void on_plugin_window_moved(Context context, std::string const& label, shell::Point place);
void on_plugin_window_resized(Context context, std::string const& label, shell::Size physical);

// Fits the window `label` of plugin `id` to `height` logical pixels of content
// (40 to 1200) at its present width; the size before the first fit is kept for
// restore_plugin_window. Fails with the shell's text when the scale, the size
// or the resize fails.
Result<void> fit_plugin_window(Context context, std::string const& label, std::string const& id, double height);

// Gives the window back the size it had before its first fit; nothing when it
// was never fitted. Fails with the shell's text when the resize fails.
Result<void> restore_plugin_window(Context context, std::string const& label, std::string const& id);

}
