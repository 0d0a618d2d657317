#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ky::config {
class Settings;
}

// The visibility rules of plugin pages over the player's lists as they stand
// now: the lists and the dock's plugins are read afresh at every call, so a
// change counts from the next check, and an unreadable list counts as its
// default. `host` may be null: then the dock holds no plugins. Any thread.
namespace ky::plugins {

class PluginHost;

// The plugins whose pages the window `label` shows (plugins_of_window with the
// docked plugins, read only for the dock).
std::vector<std::string> plugins_of_window(PluginHost const* host, std::string_view label);

// The window hides now by the game-closed rule: the game is closed and every
// one of its plugins is in dpsMeter.pluginsHideClosed.
bool hide_while_closed(config::Settings const& settings, PluginHost const* host, std::string_view label, bool game_running);

// Plugin `id` hides now by the game-closed rule.
bool hidden_while_game_closed(config::Settings const& settings, std::string_view id, bool game_running);

// Every plugin of the window is in dpsMeter.pluginsHideUnfocused.
bool hide_when_unfocused(config::Settings const& settings, PluginHost const* host, std::string_view label);

// Some plugin of the window is in dpsMeter.pluginsShowInMenus.
bool shown_in_menus(config::Settings const& settings, PluginHost const* host, std::string_view label);

}
