#pragma once

#include "base/result.h"
#include "plugins/places/dock_reopen.h"
#include "shell/types.h"
#include "windows/context.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The plugin dock: one frameless, always-on-top window "plugins-dock" showing
// every docked plugin as a tab. It is on screen exactly while some docked tab
// is shown; it opens on one plugin's tab with the newest request winning; the
// tabs shown when the user closed it with its button come back together; it
// folds to its tab strip and comes beside the meter from another monitor.
// Window operations go through the shell (carried out on the UI thread), so no
// function here may be called while holding a lock the UI thread waits for.
// Every failure of a window operation or of sending an event is ignored unless
// said otherwise. Any thread.
namespace ky::windows {

inline constexpr char const* DOCK_WINDOW = "plugins-dock";

// The dock's state before a plugin showed its own tab: whether the dock was on
// screen and whether the tab was shown.
struct DockTabRecord {
    bool dock_visible { false };
    bool tab_shown { false };
    bool operator==(DockTabRecord const&) const = default;
};

// What the dock keeps for the run, never saved. Each member has its own mutex;
// none is held while another is taken or while a window operation runs, but
// for the fold mutex, held across one fold.
struct DockState {
    plugins::DockRequestCounter requests;

    std::mutex focus_mutex;
    std::optional<std::string> pending_focus; // guarded by focus_mutex

    std::mutex records_mutex;
    std::map<std::string, DockTabRecord> tab_records; // guarded by records_mutex

    std::mutex fold_mutex;
    std::optional<shell::Size> before_fold; // guarded by fold_mutex; physical
};

// The dock state of this program (one per shell, made at first use).
std::shared_ptr<DockState> dock_state(shell::Shell& shell);

// A dock opening under way gives up: the counter moves on.
void cancel_dock_openings(Context context);

// The docked plugins (loaded, turned on, without a window of their own), in
// plugin-list order, as the plugin seam answers; none without plugins.
std::vector<std::string> docked_plugin_ids(Context context);

// The docked plugins whose tab is shown (not marked "hidden").
std::vector<std::string> shown_tab_ids(Context context);

// The "dock-layout" payload: {"tabs": [{id, name, version, shown}]} for each
// docked plugin that is loaded, as the plugin seam answers; {"tabs": []}
// without plugins.
nlohmann::json dock_layout_json(Context context);

// The reply of the dock page's hello: the layout, "language" (dpsMeter.language,
// else "tr"), "theme" and, once after the dock was built for a plugin, "focus".
nlohmann::json dock_hello(Context context);

// Brings the dock in step with the docked plugins and their shown tabs,
// bringing `bring_forward`'s tab to the front when given: closes the dock when
// nothing is docked, brings back the tabs the user closed it with once one tab
// is shown again, builds it (later, on the runtime) when it does not exist,
// and shows or hides it by whether some tab is shown; a dock to show whose
// plugins all hide while the game is closed stays hidden, for the game-closed
// rule to show when the game runs.
void sync_dock(Context context, std::optional<std::string> bring_forward);

// Builds the dock window when it does not exist, at its kept size (else
// 380 x 520) and place, hidden unless `show`; the shell's text when it cannot
// be built.
Result<void> open_dock_window(Context context, bool show);

// open_dock_window as a task of the runtime; a failure is logged.
void open_dock_later(Context context, bool show);

// Opens the dock on plugin `id`'s tab: "that plugin is not in the dock" when
// it is not docked, the shell's text when the dock cannot be built. A newer
// request, a hide or close, 2 s passing or another window coming to the front
// meanwhile makes it give up quietly.
Result<void> open_dock_for(Context context, std::string const& id);

// Hides the dock (a pending opening gives up) and shows the meter when nothing
// else of the program is on screen.
void hide_dock(Context context);

// Keeps the dock's state before plugin `id` shows its tab; the first record of
// a plugin is kept until it is taken.
void record_tab_state(Context context, std::string const& id);
std::optional<DockTabRecord> take_tab_record(Context context, std::string const& id);

// The dock's close button: remembers the shown tabs in
// dpsMeter.pluginDockClosedWith (and for the plugin-windows hotkey), marks
// every docked plugin "hidden" and syncs, so the dock hides. Cannot fail.
void close_dock(Context context);

// Folds the dock window `label` to a strip `height` logical pixels high (held
// to 24..120), or unfolds it with none: "not the dock" from any other window,
// the shell's text when the size cannot be read or set.
Result<void> fold_dock(Context context, std::string const& label, std::optional<double> height);

// Where the dock goes beside the meter when they are on different monitors
// (physical pixels); none when on the same one or when a place or monitor
// cannot be read.
std::optional<shell::Point> dock_place_beside_meter(Context context);

// The meter's dock button: a dock on screen comes beside the meter from
// another monitor or forward from under another window (true), or closes as
// its button does (false); a dock off screen opens on the tab it was closed
// with (true): "no plugin is in the dock" when there is none, or the opening's
// error.
Result<bool> toggle_dock(Context context);

// Moves plugin `id` into the dock or into its own window (the own window is
// opened by `open_own_window`): "not a plugin id", "no app state", or the
// opening's error.
Result<void> set_docked(Context context, std::string const& id, bool docked,
    std::function<Result<void>(std::string const&)> const& open_own_window);

}
