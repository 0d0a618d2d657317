#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Plugin folders as a user installs them, for the plugin host's tests. Test
// thread only.
namespace ky::test {

// The manifest of a plugin that loads: `id`, a name, version "1.0.0", apiVersion
// 1, and the members of `extra` over those.
nlohmann::json plugin_manifest(std::string_view id, nlohmann::json const& extra = nlohmann::json::object());

// Writes `folder` with manifest.json holding `manifest_text` and an index.html.
void write_plugin_folder(std::filesystem::path const& folder, std::string_view manifest_text);

// The same with a manifest from plugin_manifest().
void write_plugin(std::filesystem::path const& folder, std::string_view id, nlohmann::json const& extra = nlohmann::json::object());

// A hello as the core answers it for plugin `id` with `permissions` in run
// `run`: no game state known, English, the Settings window's default colours;
// `fields` replace the top-level keys they name.
nlohmann::json plugin_hello_reply(std::string const& id, nlohmann::json permissions, std::string const& run, nlohmann::json const& fields = nlohmann::json::object());

// A decoder declaration on the hit opcode with one u32 field "target", and the
// permission it needs.
nlohmann::json hit_decoder(std::string_view name);

}
