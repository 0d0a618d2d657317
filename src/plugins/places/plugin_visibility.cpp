/*
 * Connects the visibility rules to live data: each function finds the plugins behind a window or
 * takes one id, reads the matching settings list and passes both to the overload in
 * visibility_rules that takes plain lists. Nothing is kept between calls.
 */
#include "plugins/places/plugin_visibility.h"

#include "config/settings.h"
#include "plugins/host/plugin_list.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/visibility_rules.h"

namespace ky::plugins {

std::vector<std::string> plugins_of_window(PluginHost const* host, std::string_view label)
{
    // The dock's members cost a look at every row: only the dock asks for them.
    return plugins_of_window(label, label == DOCK_LABEL ? docked_ids(host) : std::vector<std::string> {});
}

bool hide_while_closed(config::Settings const& settings, PluginHost const* host, std::string_view label, bool game_running)
{
    // The rule would answer false anyway; leaving early spares reading the dock's members and the
    // settings list.
    if (game_running)
        return false;
    return hide_while_closed(game_running, plugins_of_window(host, label), setting_list(settings, HIDE_CLOSED_KEY));
}

bool hidden_while_game_closed(config::Settings const& settings, std::string_view id, bool game_running)
{
    // The && reads the settings list only while the game is closed.
    return !game_running && hidden_while_game_closed(game_running, id, setting_list(settings, HIDE_CLOSED_KEY));
}

bool hide_when_unfocused(config::Settings const& settings, PluginHost const* host, std::string_view label)
{
    // A window without plugins gives an empty list, for which the rule answers false.
    return hide_when_unfocused(plugins_of_window(host, label), setting_list(settings, HIDE_UNFOCUSED_KEY));
}

bool shown_in_menus(config::Settings const& settings, PluginHost const* host, std::string_view label)
{
    return shown_in_menus(plugins_of_window(host, label), setting_list(settings, SHOW_IN_MENUS_KEY));
}

}
