#pragma once

#include "base/result.h"
#include "combat/store/matchup.h"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::config {
class Settings;
}

namespace ky::combat {
class DataStorage;
class PingTracker;
}

// The hello: everything a plugin's page is told at once when it starts or
// reloads, so that it need not wait for the next change of each topic. It reads
// and changes nothing. Any thread.
namespace ky::plugins {

class PluginHost;

// What the hello reads besides the plugin host. The application state's parts
// are null when the state is not registered; the rest the caller looks up just
// before, each on its own (nothing holds them consistent with each other).
struct HelloSources {
    std::shared_ptr<config::Settings const> settings;
    std::shared_ptr<combat::DataStorage const> store;
    std::shared_ptr<combat::PingTracker const> ping;
    bool game_running { false }; // the game's window is found
    std::optional<bool> game_menu; // a game menu open; none while not known
    bool layout_editing { false };
    nlohmann::json clock; // {"known", "offset"}
    std::optional<combat::Matchup> matchup; // the Abyss pairing last decoded
};

// The nineteen keys of the hello of loaded plugin `id`, in byte order of their
// names; what is not known, or not permitted to the plugin, is null. The kept
// numbered events come back oldest first, a text that no longer reads as JSON
// left out. The character goes only to a plugin holding "events:character",
// its inventory only to one holding "events:inventory" as well. Fails with
// "plugin not loaded" when no loaded plugin has that id.
Result<nlohmann::json> build_hello(PluginHost const& host, std::string const& id, HelloSources const& sources);

// Whether the page of plugin `id` starts shown: dpsMeter.pluginWindows, when it
// is a JSON object, marks the id with exactly "hidden" only when it is not.
bool starts_visible(config::Settings const* settings, std::string const& id);

}
