// The plugin folders of --plugins: each folder's manifest read for its decoders,
// which then run on every message as the meter runs them.

#include "replay.h"

#include "json/tree_text.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

namespace ky::replay {

namespace {

// The members of a manifest the decoders need.
struct DecoderManifest {
    std::string id;
    std::vector<std::string> permissions;
    std::vector<plugins::DecoderSpec> decoders;
};

}

}

namespace ky::json {

template<>
struct RecordInfo<replay::DecoderManifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr std::tuple fields {
        field<&replay::DecoderManifest::id>("id", Missing::Required),
        field<&replay::DecoderManifest::permissions>("permissions", Missing::Default),
        field<&replay::DecoderManifest::decoders>("decoders", Missing::Default),
    };
};

}

namespace ky::replay {

namespace {

Result<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error(fmt::format("no manifest.json: cannot open {}", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Result<plugins::PluginDecoders> read_folder(std::filesystem::path const& folder)
{
    auto const text = KY_TRY(read_file(folder / "manifest.json"));
    auto manifest = json::read_text<DecoderManifest>(text);
    if (!manifest)
        return Error("manifest.json: " + manifest.error().message());
    auto const holds = [&](std::string const& permission) {
        return std::find(manifest->permissions.begin(), manifest->permissions.end(), permission) != manifest->permissions.end();
    };
    plugins::PluginDecoders plugin { manifest->id, holds("events:character"), {} };
    KY_TRY_VOID(plugins::check_decoder_count(manifest->decoders.size()));
    for (auto const& declaration : manifest->decoders) {
        plugin.decoders.push_back(KY_TRY(plugins::compile_decoder(declaration)));
        if (!holds("decoder:" + declaration.name))
            return Error(fmt::format("decoder {} needs the permission \"decoder:{}\"", declaration.name, declaration.name));
    }
    return plugin;
}

}

std::vector<plugins::PluginDecoders> load_plugin_decoders(std::filesystem::path const& folder, std::vector<std::string>& failures)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->path().filename().string().starts_with("."))
            entries.push_back(it->path());
    }
    // Name order, so one folder prints the same lines on every run.
    std::sort(entries.begin(), entries.end());
    std::vector<plugins::PluginDecoders> loaded;
    for (auto const& entry : entries) {
        auto plugin = read_folder(entry);
        if (!plugin) {
            failures.push_back(fmt::format("Plugins: installed {} does not load: {}", entry.string(), plugin.error().message()));
            continue;
        }
        loaded.push_back(std::move(*plugin));
    }
    return loaded;
}

std::string plugin_events_reply(ReplayResult const& result)
{
    std::string out;
    for (auto const& event : result.plugin_events) {
        nlohmann::json line = {
            { "plugin", event.plugin },
            { "event", event.event },
            { "data", event.data },
            { "at", event.at },
            { "hold", event.hold },
        };
        out += json::tree_text(line);
        out += '\n';
    }
    return out;
}

}
