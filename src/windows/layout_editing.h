#pragma once

#include "base/result.h"
#include "layout/options.h"
#include "shell/types.h"
#include "windows/context.h"
#include "windows/watch_thread.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Layout editing: every piece of the overlay (the meter, the floating numbers,
// the flight-power pin, the plugin windows, the dock and the widgets) takes the
// pointer so the user can drag it, a dropped piece snaps to the screen's edges,
// the other pieces and the grid, and the bar "layout-bar" offers the options,
// Lock all, Cancel and Done. The mode is kept on the window desk
// (layout_edit_on), set and cleared here only by exchange, so of two starts
// (or two finishes) one does the work.
namespace ky::windows {

inline constexpr char const* LAYOUT_BAR = "layout-bar";
inline constexpr shell::Size LAYOUT_BAR_SIZE { 960, 72 };
inline constexpr char const* LAYOUT_BAR_TITLE = "Kyrdane Layout";
// A move event this soon after our own move of the window, with the button up,
// is the echo of that move.
inline constexpr std::chrono::milliseconds OWN_MOVE_ECHO { 400 };

// Whether `label` may call the bar's commands: "main", "settings", "layout-bar"
// and "plugins-dock".
bool may_edit_layout(std::string_view label);
// The same as a refusal: "not from this window".
Result<void> check_bar_caller(std::string_view label);

// The options as kept; snapping on and no grid before the window state exists.
layout::Options read_layout_options(Context const& context);

// Starts editing: keeps every open window's place, has the plugins stand in
// for their closed widgets, lets every piece take the pointer, tells the pages
// and the plugins ("layout-editing" true) and opens the bar. While editing
// already, only brings the bar to the front. A bar that cannot be built ends
// editing (keeping the places) and its error is the answer. Any thread.
Result<void> start_layout_editing(Context const& context);

// Ends editing once: with keep false every kept window that still exists goes
// back to its place; the pieces take their own pointer rules again, the pages
// and the plugins are told ("layout-editing" false) and the bar closes. Does
// nothing, and logs nothing, while not editing. Any thread.
void finish_layout_editing(Context const& context, bool keep);

// "layout-editing" to every window, the "layout" event to the plugins and to
// every widget window. Any thread.
void emit_layout_editing(Context const& context, bool editing);

// Opens the bar (or brings it forward) at its place on the meter's monitor,
// else the primary one, shown on top without taking the focus. Any thread.
Result<void> open_layout_bar(Context const& context);

// A window moved: while editing, a piece that takes part gets a drag watcher
// (one per label) that snaps it once the primary button is let go. The echo
// of our own move (within OWN_MOVE_ECHO, button up) starts none. Any thread.
WatchStart layout_window_moved(Context const& context, std::string const& label);

// Snaps the window by the options, the monitors and the other windows, and
// moves it there when that differs from where it is. Any thread.
void snap_layout_piece(Context const& context, std::string const& label);

// Moves a window to `place` (outer, physical pixels) and notes the move as
// ours; nothing when it is there already. Any thread.
void move_own(Context const& context, std::string const& label, std::optional<shell::Point> current, shell::Point place);

// Locks or unlocks the meter and every plugin's widgets together, then gives
// each piece its pointer rule again (editing keeps them movable until it ends).
// Any thread.
void lock_all(Context const& context, bool locked);
// Whether the meter is locked and so is every plugin with widgets; false before
// the window state exists.
bool all_locked(Context const& context);

// The layout hotkey: ends editing (keeping the places) while editing, else
// starts it, logging a failure at INFO. Any thread.
void layout_hotkey(Context const& context);

// The places kept on the desk since editing began (empty while not editing or
// without the state), in label order.
std::vector<SavedPlace> saved_layout_places(Context const& context);

}
