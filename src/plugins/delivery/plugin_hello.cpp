/*
 * Builds the JSON object a plugin's page gets when it starts, and tells whether its window starts
 * shown. build_hello finds the loaded plugin and fills the keys one by one, mostly through small
 * functions that give null when their source is missing or unknown or the plugin lacks the
 * permission. The values are read one after another, so two keys can show slightly different
 * moments. Stored text that is not JSON becomes null or is left out, and does not fail the hello.
 */
#include "plugins/delivery/plugin_hello.h"

#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_read.h"
#include "combat/store/hp/hp_read.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/servers/servers_read.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "plugins/delivery/character_payload.h"
#include "plugins/delivery/feed_payloads.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/delivery/plugin_theme.h"
#include "plugins/host/plugin_host.h"

#include <algorithm>

namespace ky::plugins {

namespace {

// A text of our own making read back; none when it does not read as JSON.
std::optional<nlohmann::json> read_json(std::string_view text)
{
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<LoadedPlugin> find_loaded(PluginHost const& host, std::string const& id)
{
    auto loaded = host.loaded();
    auto found = std::ranges::find_if(*loaded, [&](LoadedPlugin const& plugin) { return plugin.manifest.id == id; });
    if (found == loaded->end())
        return std::nullopt;
    // A copy, so the caller's plugin stays whole when the host's list is replaced afterwards.
    return *found;
}

nlohmann::json replay_json(PluginHost const& host, std::string const& id)
{
    nlohmann::json out = nlohmann::json::array();
    for (auto const& text : host.replay_buffers().replay_of(id)) {
        // A text that does not parse is skipped without a gap: of three texts with a bad second
        // one, the page gets two.
        if (auto value = read_json(text))
            out.push_back(std::move(*value));
    }
    return out;
}

nlohmann::json hello_character_value(LoadedPlugin const& plugin, combat::DataStorage const* store)
{
    if (store == nullptr || !plugin.manifest.has_permission("events:character"))
        return nullptr;
    // The permission for the character is checked above; the inventory inside it depends on a
    // second check, made by hears_inventory.
    return character_json(character_facts(*store), hears_inventory(plugin));
}

nlohmann::json hp_value(LoadedPlugin const& plugin, combat::DataStorage const* store)
{
    if (store == nullptr || !plugin.manifest.has_permission("events:character"))
        return nullptr;
    auto life = store->hp().local_life();
    // Nothing known is null here, not an object of nulls as the feed sends.
    if (!life)
        return nullptr;
    return hp_json(life);
}

nlohmann::json party_value(LoadedPlugin const& plugin, combat::DataStorage const* store)
{
    if (store == nullptr || !plugin.manifest.has_permission("events:party"))
        return nullptr;
    // The rows go to every plugin with the permission, but hears_party_names decides about the
    // names in them.
    return party_rows_json(party_rows(store->hp().life_rows()), hears_party_names(plugin));
}

nlohmann::json ping_value(combat::PingTracker const* tracker)
{
    if (tracker == nullptr)
        return nullptr;
    auto latest = tracker->latest();
    return latest ? nlohmann::json(*latest) : nlohmann::json(nullptr);
}

nlohmann::json jitter_value(combat::PingTracker const* tracker)
{
    if (tracker == nullptr)
        return nullptr;
    // Takes the one key out of the same payload the ping topic uses; if the key is absent the
    // answer is null.
    return ping_json(*tracker).value("jitter", nlohmann::json(nullptr));
}

nlohmann::json supply_boards_value(combat::DataStorage const* store)
{
    if (store == nullptr)
        return nullptr;
    // Generation 0 is a store that never had boards.
    auto copy = store->events().supply_boards_since(0);
    // An empty list counts as nothing known and gives null, whereas the feed sends it as a list.
    if (!copy || copy->boards.empty())
        return nullptr;
    return supply_boards_json(copy->boards);
}

nlohmann::json pairings_value(config::Settings const* settings, combat::DataStorage const* store)
{
    if (settings == nullptr || store == nullptr)
        return nullptr;
    auto remembered = settings->get(settings_keys::LAST_OWN_SERVER);
    // The view points into `remembered`, which therefore has to stay a named local until the call
    // is over. Three sources are offered: the store's server id, the remembered setting and the
    // server of the local identity.
    auto own = last_own_server(store->servers().own_server_id(), remembered ? std::optional<std::string_view>(*remembered) : std::nullopt,
        store->identity().local_identity().server);
    auto text = combat::matchup::abyss_pairing_json(own.server);
    if (!text)
        return nullptr;
    return read_json(*text).value_or(nlohmann::json(nullptr));
}

nlohmann::json abyss_pairing_value(std::optional<combat::Matchup> const& matchup)
{
    if (!matchup)
        return nullptr;
    // Goes through the matchup's own text form and back, so the page sees the fields to_json
    // writes.
    return read_json(combat::matchup::to_json(*matchup)).value_or(nlohmann::json(nullptr));
}

// Keeps "not known" apart from false: none becomes null.
nlohmann::json optional_bool(std::optional<bool> value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); }

}

bool starts_visible(config::Settings const* settings, std::string const& id)
{
    if (settings == nullptr)
        return true;
    auto text = settings->get(settings_keys::PLUGIN_WINDOWS);
    if (!text)
        return true;
    auto windows = read_json(*text);
    if (!windows || !windows->is_object())
        return true;
    auto member = windows->find(id);
    // Anything but the exact string "hidden" leaves the window shown. With {"a": "hidden", "b":
    // false} only "a" starts hidden; "b" and an id not listed start shown.
    return member == windows->end() || *member != "hidden";
}

Result<nlohmann::json> build_hello(PluginHost const& host, std::string const& id, HelloSources const& sources)
{
    auto plugin = find_loaded(host, id);
    // The one error this function returns; every later lack ends as a null or a default value.
    if (!plugin)
        return Error("plugin not loaded");
    // Borrowed pointers, either may be null; `sources` owns the objects for the length of the
    // call.
    auto const* settings = sources.settings.get();
    auto const* store = sources.store.get();

    // The keys sort themselves; they are filled in the order the values are read.
    nlohmann::json hello = nlohmann::json::object();
    hello["manifest"] = hello_json(plugin->manifest);
    hello["replay"] = replay_json(host, id);
    hello["run"] = host.run_id();
    hello["character"] = hello_character_value(*plugin, store);
    // Read again: a load between the two reads may have replaced the plugin.
    auto now_loaded = find_loaded(host, id);
    std::optional<std::string> language = settings != nullptr ? settings->get(settings_keys::LANGUAGE) : std::nullopt;
    hello["language"] = language.value_or("en");
    hello["theme"] = to_json(theme(settings));
    hello["visible"] = starts_visible(settings, id);
    // False when the plugin was unloaded between the two reads, though the manifest above still
    // comes from the first copy.
    hello["reviewed"] = now_loaded && now_loaded->reviewed;
    hello["game"] = sources.game_running;
    hello["gameMenu"] = optional_bool(sources.game_menu);
    hello["hp"] = hp_value(*plugin, store);
    hello["party"] = party_value(*plugin, store);
    hello["ping"] = ping_value(sources.ping.get());
    hello["abyssPairing"] = abyss_pairing_value(sources.matchup);
    hello["supplyBoards"] = supply_boards_value(store);
    hello["pairings"] = pairings_value(settings, store);
    hello["jitter"] = jitter_value(sources.ping.get());
    hello["layout"] = sources.layout_editing;
    hello["clock"] = sources.clock;
    return hello;
}

}
