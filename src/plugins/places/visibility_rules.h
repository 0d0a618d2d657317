#pragma once

#include "config/settings_keys.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The player's three visibility choices for plugin pages, as rules over a
// window's plugins: hide while the game is closed, hide while another program
// is in front, stay up while a game menu is open. A window's plugins are the
// docked ones for the dock and the plugin behind the label for a plugin's own
// window or a widget; a window without plugins is never hidden by these rules.
// Pure; any thread.
namespace ky::plugins {

inline constexpr char const* HIDE_CLOSED_KEY = settings_keys::PLUGINS_HIDE_CLOSED;
inline constexpr char const* HIDE_UNFOCUSED_KEY = settings_keys::PLUGINS_HIDE_UNFOCUSED;
inline constexpr char const* SHOW_IN_MENUS_KEY = settings_keys::PLUGINS_SHOW_IN_MENUS;

// The plugins whose pages the window `label` shows: `docked` for the dock,
// else the plugin of the label (plugin_of_label); none for other windows.
std::vector<std::string> plugins_of_window(std::string_view label, std::vector<std::string> const& docked);

// The window has at least one plugin and every one of them is in `listed`.
bool all_listed(std::vector<std::string> const& plugins, std::vector<std::string> const& listed);

// The game is closed and every plugin of the window asks to hide then.
bool hide_while_closed(bool game_running, std::vector<std::string> const& plugins, std::vector<std::string> const& hide_closed);

// Plugin `id` asks to hide while the game is closed, and the game is closed.
bool hidden_while_game_closed(bool game_running, std::string_view id, std::vector<std::string> const& hide_closed);

// Every plugin of the window asks to hide while another program is in front;
// whether the game runs does not count.
bool hide_when_unfocused(std::vector<std::string> const& plugins, std::vector<std::string> const& hide_unfocused);

// Some plugin of the window asks to stay up while a game menu is open.
bool shown_in_menus(std::vector<std::string> const& plugins, std::vector<std::string> const& show_in_menus);

// One open window as the game-closed pass sees it: its label, its plugins and
// whether it is on screen (none when the question failed).
struct RuleWindow {
    std::string label;
    std::vector<std::string> plugins;
    std::optional<bool> visible;
};

// What a pass of the game-closed rule does to the windows once it has decided.
struct GameClosedSteps {
    std::vector<std::string> hide;
    std::vector<std::string> show;
    bool operator==(GameClosedSteps const&) const = default;
};

// Decides one pass of the game-closed rule over `windows` and brings
// `rule_hidden` (the labels the rule hid and will show again) up to date. A
// window the rule holds for is recorded while it is visible, and hidden when it
// was not recorded before; an invisible one, or one whose visibility failed, is
// left alone and not recorded. A window the rule no longer holds for leaves the
// set, and is shown again only when it was in it: what the player, its plugin
// or another rule hid stays hidden. Labels of windows that are gone stay in the
// set until a window of that label is open again.
GameClosedSteps decide_game_closed(std::vector<RuleWindow> const& windows, bool game_running, std::vector<std::string> const& hide_closed,
    std::set<std::string>& rule_hidden);

// Whether the player is working in a plugin page: always while the layout is
// being edited, else when one of `focused` (the labels of our windows that hold
// the keyboard focus) is a plugin's own window or the dock.
bool plugin_surface_focused(bool layout_editing, std::vector<std::string> const& focused);

// Whether a window's focus counts for plugin_surface_focused: "plugin-" and
// anything after it, or the dock.
bool is_plugin_surface(std::string_view label);

}
