/*
 * Decides dock membership from two settings lists and the plugin rows, and resolves which plugin a
 * call acts for. Membership is the default: a plugin leaves the dock by being listed, not by
 * joining.
 */
#include "plugins/places/dock_members.h"

#include "config/settings.h"
#include "config/settings_keys.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/plugin_list.h"
#include "plugins/places/plugin_labels.h"

#include <algorithm>

namespace ky::plugins {

namespace {

bool listed(std::vector<std::string> const& ids, std::string_view id) { return std::ranges::find(ids, id) != ids.end(); }

}

std::vector<std::string> docked_ids(std::vector<PluginRow> const& rows, config::Settings const& settings)
{
    auto disabled = setting_list(settings, settings_keys::PLUGINS_DISABLED);
    auto own_window = setting_list(settings, settings_keys::PLUGINS_OWN_WINDOW);
    std::vector<std::string> ids;
    for (auto const& row : rows) {
        if (!row.error && !listed(disabled, row.id) && !listed(own_window, row.id))
            ids.push_back(row.id);
    }
    return ids;
}

std::vector<std::string> docked_ids(PluginHost const* host)
{
    if (host == nullptr)
        return {};
    return docked_ids(host->rows(), host->settings());
}

// Looks at the own-window list alone, so a plugin that is turned off or failed to load still
// counts as docked here, though docked_ids leaves it out.
bool is_docked(config::Settings const& settings, std::string_view id) { return !listed(setting_list(settings, settings_keys::PLUGINS_OWN_WINDOW), id); }

Result<std::string> calling_plugin(PluginHost const* host, std::string_view label, std::optional<std::string_view> argument)
{
    // Stays empty for other labels, which spares them reading the rows and settings.
    std::vector<std::string> docked;
    if (label == DOCK_LABEL)
        docked = docked_ids(host);
    return plugin_of_caller(label, argument, docked);
}

}
