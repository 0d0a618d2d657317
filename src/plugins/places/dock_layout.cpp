/*
 * Joins the docked ids with the loaded plugins' manifests and the window states to build the tabs.
 * Walking the docked ids on the outside gives the tabs their order, whatever the order of the
 * loaded plugins.
 */
#include "plugins/places/dock_layout.h"

#include "plugins/host/window_states.h"

#include <algorithm>

namespace ky::plugins {

DockLayout dock_layout(std::vector<std::string> const& docked, std::vector<LoadedPlugin> const& loaded, std::optional<std::string> const& window_states)
{
    DockLayout layout;
    for (auto const& id : docked) {
        auto plugin = std::ranges::find(loaded, id, [](LoadedPlugin const& candidate) { return candidate.manifest.id; });
        if (plugin == loaded.end())
            continue;
        layout.tabs.push_back({
            .id = id,
            .name = plugin->manifest.name,
            .version = plugin->manifest.version,
            .shown = window_shown(window_states, id),
        });
    }
    return layout;
}

}
