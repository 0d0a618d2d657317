#pragma once

#include "base/result.h"
#include "plugins/host/plugin_rows.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::config {
class Settings;
}

// Which plugins live in the dock and which plugin a page's call acts for. The
// settings and the plugin rows are read afresh at every call, so a change
// counts from the next one. Any thread.
namespace ky::plugins {

class PluginHost;

// The rows that loaded without error and whose id is neither turned off
// (dpsMeter.pluginsDisabled) nor given a window of its own
// (dpsMeter.pluginsOwnWindow), in row order.
std::vector<std::string> docked_ids(std::vector<PluginRow> const& rows, config::Settings const& settings);

// The same over the host's rows; none without a host.
std::vector<std::string> docked_ids(PluginHost const* host);

// Whether plugin `id` lives in the dock rather than in a window of its own:
// dpsMeter.pluginsOwnWindow does not list it.
bool is_docked(config::Settings const& settings, std::string_view id);

// The plugin a call from the window `label` acts for (plugin_of_caller), the
// docked ids read only when the dock calls.
Result<std::string> calling_plugin(PluginHost const* host, std::string_view label, std::optional<std::string_view> argument);

}
