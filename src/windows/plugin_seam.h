#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::windows {

// What the published game-menu state tells the plugins: not known (the game is
// not in front, came to the front a moment ago, or Alt is held), closed or open.
enum class GameMenuState : std::uint8_t {
    Unknown = 0,
    Closed = 1,
    Open = 2,
};

// Everything the rest of the program asks of the plugin host, in one place. The
// window code, the loops and the watchers ask through here and never reach the
// host itself, so a program without plugins answers every question the same
// way: nothing is sent, no plugin holds a permission, and no plugin window is
// shown, focused or kept while a game menu is open. App installs the seam it
// builds at setup. Any thread.
class PluginSeam {
public:
    virtual ~PluginSeam() = default;

    // Sends `event` with `data` to the plugin windows and the dock, to those
    // plugins that may hear it.
    virtual void broadcast(std::string const& event, nlohmann::json const& data) = 0;

    // Sends `event` with `data` to every open widget window, each as the window
    // event "plugin-event" {"plugin", "event", "data"} for the plugin that owns it.
    virtual void send_to_widgets(std::string const& event, nlohmann::json const& data) = 0;

    // The ids of the loaded plugins that hold `permission`.
    virtual std::vector<std::string> ids_with_permission(std::string_view permission) const = 0;

    // The published game-menu state changed.
    virtual void send_game_menu(GameMenuState state) = 0;

    // Whether the window `label` stays visible while a game menu is open.
    virtual bool shown_in_menus(std::string const& label) const = 0;

    // Whether a plugin window of ours, or the layout editor's bar, has the focus.
    virtual bool own_window_focused() const = 0;

    // The plugins whose windows hide while another program is in front.
    virtual std::vector<std::string> hide_unfocused_plugins() const = 0;

    // Whether the window `label` hides while another program is in front:
    // every plugin whose pages it shows is among hide_unfocused_plugins(), and
    // it shows at least one. This reading knows no dock members, so the dock
    // shows none here; a seam that knows them says so.
    virtual bool hide_when_unfocused(std::string const& label) const;

    // The plugin-windows hotkey: shows the plugin windows, or hides them when shown.
    virtual void toggle_plugin_windows() = 0;

    // Sends "plugin-event" with `payload` to the page of plugin `id`: its tab
    // in the dock when it lives there, else its own window.
    virtual void send_to_plugin(std::string const& id, nlohmann::json const& payload) = 0;

    // The name plugin `id` gives itself; none when no such plugin is loaded.
    virtual std::optional<std::string> plugin_name(std::string const& id) const = 0;

    // The dock's questions. Each answers here as a program without plugins
    // does; the seam over the plugin host answers from the host.

    // The docked plugins (loaded, turned on, without a window of their own),
    // in plugin-list order.
    virtual std::vector<std::string> docked_plugins() const;

    // The "dock-layout" payload: {"tabs": [{id, name, version, shown}]} for
    // each docked plugin that is loaded, shown as `window_states` (the value
    // of the plugin windows' setting) says; {"tabs": []} without plugins.
    virtual nlohmann::json dock_layout(std::optional<std::string> const& window_states) const;

    // Whether the window `label` hides while the game is closed: every
    // plugin whose pages it shows hides then, and it shows at least one.
    virtual bool hide_while_game_closed(std::string const& label, bool game_running) const;

    // The tab the dock reopens on: the first of `closed_with` (the tabs the
    // dock was closed with) still docked, else the first docked plugin. The
    // seam over the host reads the lists from the host's own settings.
    virtual std::optional<std::string> dock_tab_to_reopen(std::vector<std::string> const& closed_with) const;
};

// The installed seam; before setup installs one, a seam of a program without
// plugins that sends nothing.
PluginSeam& plugin_seam();

// Installs the program's seam (null: the silent one again) and answers the one
// it replaces (null for the silent one). Every installed seam is kept until the
// process ends, so a reference from plugin_seam() stays good.
std::shared_ptr<PluginSeam> install_plugin_seam(std::shared_ptr<PluginSeam> seam);

}
