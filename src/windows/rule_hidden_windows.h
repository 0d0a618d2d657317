#pragma once

#include "shell/shell.h"
#include "windows/context.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ky::config {
class Settings;
}

namespace ky::plugins {
class PluginHost;
}

// The game-closed rule of plugin pages on the desktop: plugin windows, the dock
// and widgets whose plugins all ask to hide while the game is closed go when
// the game goes, and come back when it runs again, the list changes or their
// plugins change. Only the windows the rule itself hid come back: they carry
// its reason on the desk (HideReason::GameClosed). Window questions wait for the
// UI thread, so nothing here asks the shell while holding the desk's lock: the
// pass reads every window first, then decides under the lock, then hides and
// shows. Any thread.
namespace ky::windows {

// How the game-closed rule reaches the windows: over the shell (rule_hands),
// or over a stand-in in tests.
struct RuleHands {
    std::function<std::vector<std::string>()> labels;
    // Whether the window is on screen; none when the question fails.
    std::function<std::optional<bool>(std::string const& label)> visible;
    std::function<void(std::string const& label)> hide;
    // On top, without the focus.
    std::function<void(std::string const& label)> show_again;
};

// A widget shown again takes its plugin's lock as `settings` keep it (none:
// unlocked) and its click areas on `desk`.
RuleHands rule_hands(shell::Shell& shell, Desk const& desk, config::Settings const* settings);

// What one pass of the rule reads once: whether the game runs, the plugins
// listed in dpsMeter.pluginsHideClosed and the plugins in the dock.
struct GameClosedInputs {
    bool game_running { false };
    std::vector<std::string> hide_closed;
    std::vector<std::string> docked;
};

// One pass of the game-closed rule over every open window: hides the visible
// windows the rule holds for and gives them its reason on `desk`; drops the
// reason from the ones it no longer holds for and shows those left with no
// reason to hide. A window whose visibility cannot be read is neither hidden
// nor given the reason.
void apply_game_closed_rule(RuleHands const& hands, GameClosedInputs const& inputs, Desk& desk);

// The same over the shell, the window state's desk and the lists as they stand
// now (`host` null: the dock holds no plugins); nothing before the window state
// is registered. The plugin feed runs it when the
// game's window appears or goes (after it has updated the game running flag
// and told the plugins), and the hide-list command after each change.
void apply_game_closed_rule(Context context, config::Settings const& settings, plugins::PluginHost const* host, bool game_running);

// Hides the window instead of showing it, because the game-closed rule holds for
// it, and gives it the rule's reason so that the rule shows it again. A window
// that cannot be hidden still gets the reason: the rule's next pass shows it
// only when it is there and the rule no longer holds.
void hide_by_rule(shell::Shell& shell, std::string const& label, Desk& desk);
// The same with the window state's desk; before the window state is
// registered the window is only hidden.
void hide_by_rule(Context context, std::string const& label);

// Whether the player is working in a plugin page: while the layout is being
// edited, or while a plugin's own window or the dock has the keyboard focus (a
// failed question counts as not focused).
bool plugin_surface_focused(Context context);

}
