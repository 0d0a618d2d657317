/*
 * Holds the visibility decisions over plain lists, with no settings or host involved. A window is
 * first reduced to its plugins; hiding then needs all of them listed, while showing in menus needs
 * just one. decide_game_closed turns the hide rule into steps and relies on the caller passing the
 * same rule_hidden set each time, since that set is the only memory of what the rule hid.
 */
#include "plugins/places/visibility_rules.h"

#include "plugins/places/plugin_labels.h"

#include <algorithm>

namespace ky::plugins {

namespace {

bool listed_in(std::vector<std::string> const& listed, std::string_view id) { return std::ranges::find(listed, id) != listed.end(); }

}

std::vector<std::string> plugins_of_window(std::string_view label, std::vector<std::string> const& docked)
{
    if (label == DOCK_LABEL)
        return docked;
    if (auto plugin = plugin_of_label(label))
        return { std::move(*plugin) };
    return {};
}

bool all_listed(std::vector<std::string> const& plugins, std::vector<std::string> const& listed)
{
    // all_of is true for an empty list, so without the first test a window that has no plugins
    // would count as fully listed and be hidden.
    return !plugins.empty() && std::ranges::all_of(plugins, [&](std::string const& id) { return listed_in(listed, id); });
}

bool hide_while_closed(bool game_running, std::vector<std::string> const& plugins, std::vector<std::string> const& hide_closed)
{
    return !game_running && all_listed(plugins, hide_closed);
}

bool hidden_while_game_closed(bool game_running, std::string_view id, std::vector<std::string> const& hide_closed)
{
    return !game_running && listed_in(hide_closed, id);
}

bool hide_when_unfocused(std::vector<std::string> const& plugins, std::vector<std::string> const& hide_unfocused) { return all_listed(plugins, hide_unfocused); }

bool shown_in_menus(std::vector<std::string> const& plugins, std::vector<std::string> const& show_in_menus)
{
    return std::ranges::any_of(plugins, [&](std::string const& id) { return listed_in(show_in_menus, id); });
}

GameClosedSteps decide_game_closed(std::vector<RuleWindow> const& windows, bool game_running, std::vector<std::string> const& hide_closed,
    std::set<std::string>& rule_hidden)
{
    GameClosedSteps steps;
    for (auto const& window : windows) {
        if (!hide_while_closed(game_running, window.plugins, hide_closed)) {
            // Only what the rule itself hid comes back.
            if (rule_hidden.erase(window.label) > 0)
                steps.show.push_back(window.label);
            continue;
        }
        // A window already hidden, or whose visibility is unknown, is not recorded, so the rule
        // will not show it later.
        if (!window.visible.value_or(false))
            continue;
        // insert reports whether the label is new, so repeated calls with the game closed ask for
        // a hide once. When the game starts, the erase above finds the label and asks for one
        // show.
        if (rule_hidden.insert(window.label).second)
            steps.hide.push_back(window.label);
    }
    return steps;
}

// Widget labels do not count here, unlike in is_plugin_window_label.
bool is_plugin_surface(std::string_view label) { return label == DOCK_LABEL || label.starts_with(PLUGIN_WINDOW_PREFIX); }

bool plugin_surface_focused(bool layout_editing, std::vector<std::string> const& focused)
{
    // Layout editing counts as focus even when the focused list is empty.
    return layout_editing || std::ranges::any_of(focused, [](std::string const& label) { return is_plugin_surface(label); });
}

}
