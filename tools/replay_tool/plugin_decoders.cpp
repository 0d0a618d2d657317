// The plugin folders of --plugins, read by the plugin host's own folder check;
// their decoders then run on every message as the meter runs them.

#include "replay.h"

#include "plugins/host/plugin_folder.h"
#include "json/writer.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::replay {

std::vector<plugins::PluginDecoders> load_plugin_decoders(std::filesystem::path const& folder, std::vector<std::string>& failures)
{
    std::vector<plugins::PluginDecoders> loaded;
    for (auto const& entry : plugins::installed_folders(folder)) {
        auto plugin = plugins::read_plugin_folder(entry);
        if (!plugin) {
            failures.push_back(fmt::format("Plugins: installed {} does not load: {}", entry.string(), plugin.error().message()));
            continue;
        }
        auto const& id = plugin->manifest.id;
        if (std::any_of(loaded.begin(), loaded.end(), [&](plugins::PluginDecoders const& other) { return other.id == id; })) {
            failures.push_back(fmt::format("Plugins: installed {} does not load: another folder already loads \"{}\"", entry.string(), id));
            continue;
        }
        loaded.push_back(plugins::PluginDecoders {
            .id = id,
            .holds_character = plugin->manifest.has_permission("events:character"),
            .decoders = std::move(plugin->decoders),
        });
    }
    return loaded;
}

std::string plugin_events_reply(ReplayResult const& result)
{
    std::string out;
    for (auto const& event : result.plugin_events) {
        // Members in byte order of their names, the data as the decoder wrote it.
        json::Writer writer(out);
        writer.raw("{\"at\":");
        writer.integer(event.at);
        writer.raw(",\"data\":");
        writer.raw(event.data_json);
        writer.raw(",\"event\":");
        writer.string(event.event);
        writer.raw(",\"hold\":");
        writer.boolean(event.hold);
        writer.raw(",\"plugin\":");
        writer.string(event.plugin);
        writer.raw("}\n");
    }
    return out;
}

}
