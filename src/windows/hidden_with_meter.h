#pragma once

#include "platform/window_detector.h"
#include "shell/types.h"
#include "windows/context.h"
#include "windows/window_catalogue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The windows that the meter's own rules hide together with it (tool windows
// while another program is in front, plugin windows and widgets that hide while
// the game is not in front) and that come back with it. The rules hide through
// the shell at once and give every window they hid the reason
// HideReason::WithMeter on the desk, so that only those come back. Any thread;
// the shell serialises the window requests on its UI thread.
namespace ky::windows {

// Whether a window's plugins all hide while another program than the game is in
// front (the plugin host's test; the meter and the tool windows never pass).
using UnfocusedRule = std::function<bool(std::string const& label)>;

// What the plugin host decides for widget windows that come back; an empty
// member means no window is a widget of that kind. (A widget its plugin closed
// holds that reason on the desk and stays hidden.)
struct WidgetReturnRules {
    // The widget's plugin hides while the game is closed and the game is closed
    // now: the rule hides it again and records it itself; answers whether it did.
    std::function<bool(std::string const& label)> hide_while_game_closed;
    // The plugin-windows hotkey holds the widgets hidden: it hides the widget
    // again and keeps it for its next press; answers whether it did.
    std::function<bool(std::string const& label)> kept_hidden_by_hotkey;
    // Applies the widget's lock again once it is shown.
    std::function<void(std::string const& label)> apply_lock;
};

enum class CompanionScope : std::uint8_t {
    PluginRulesOnly,
    WithToolWindows,
};

// When the window is reported visible, hides it; in every case gives it the
// reason on the window state's desk (none before the state is registered), for
// the game-state loop to bring it back.
void hide_and_remember(Context context, std::string const& label);

// Hides every visible window that goes with the meter (the tool windows with
// WithToolWindows, and the windows the unfocused rule names) and gives each
// one it hid the reason on `desk`. A window not reported visible (also a failed
// query) is left alone and not given the reason.
void hide_companion_windows(Context context, CompanionScope scope, Desk& desk, UnfocusedRule const& hides_when_unfocused);

// Drops the reason from every window on `desk` and brings back, in label
// order, those that still exist and have no other reason to hide (on top,
// without the focus), except the widgets the rules keep hidden.
void show_hidden_windows(Context context, Desk& desk, WidgetReturnRules const& widgets);

// Whether a window that opens now should hide at once as unfocused: never while
// the layout is being edited; otherwise when its plugins hide while unfocused
// and the front window belongs to another program than this one (`own_pid`)
// and the game. A front window that names no process is another program's.
bool hide_as_unfocused(std::string const& label, bool layout_editing, UnfocusedRule const& hides_when_unfocused,
    std::optional<window_detector::WindowFacts> const& front, std::uint32_t own_pid);
// The same, asking the desktop for its front window.
bool hide_as_unfocused(std::string const& label, bool layout_editing, UnfocusedRule const& hides_when_unfocused,
    window_detector::Desktop& desktop = window_detector::system_desktop());

// Whether the user is working with the meter: a tool window is visible, or the
// pointer (physical, when the caller read it) lies inside the meter window.
// Anything that cannot be read counts as not in use.
bool meter_in_use(Context context, std::optional<shell::Point> cursor);

}
