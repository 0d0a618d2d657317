/*
 * Makes plugin manifests, plugin folders on disk and the JSON reply to a plugin's hello. A
 * manifest goes from JSON object to text to manifest.json, next to a fixed index.html; the text
 * step can also be entered directly, so a manifest need not be valid JSON. The reply and the
 * decoder declaration are plain values that touch no disk.
 */
#include "support/plugin_folders.h"

#include "support/temp_dir.h"

namespace ky::test {

nlohmann::json plugin_manifest(std::string_view id, nlohmann::json const& extra)
{
    nlohmann::json manifest { { "id", id }, { "name", "Plugin " + std::string(id) }, { "version", "1.0.0" }, { "apiVersion", 1 } };
    for (auto const& [key, value] : extra.items())
        manifest[key] = value;
    return manifest;
}

void write_plugin_folder(std::filesystem::path const& folder, std::string_view manifest_text)
{
    std::filesystem::create_directories(folder);
    write_file(folder / "manifest.json", manifest_text);
    write_file(folder / "index.html", "<!doctype html><title>plugin</title>");
}

void write_plugin(std::filesystem::path const& folder, std::string_view id, nlohmann::json const& extra)
{
    write_plugin_folder(folder, plugin_manifest(id, extra).dump());
}

nlohmann::json hit_decoder(std::string_view name)
{
    // array() keeps `fields` a list of one object instead of leaving the nested braces for the
    // library to interpret.
    return { { "name", name }, { "opcode", "04 8d" }, { "fields", nlohmann::json::array({ { { "name", "target" }, { "type", "u32" } } }) } };
}

nlohmann::json plugin_hello_reply(std::string const& id, nlohmann::json permissions, std::string const& run, nlohmann::json const& fields)
{
    nlohmann::json value = {
        { "abyssPairing", nullptr },
        { "character", nullptr },
        { "clock", { { "offset", 0 }, { "known", false } } },
        { "game", false },
        { "gameMenu", nullptr },
        { "hp", nullptr },
        { "jitter", nullptr },
        { "language", "en" },
        { "layout", false },
        { "manifest", { { "id", id }, { "name", id }, { "version", "1.0.0" }, { "permissions", std::move(permissions) } } },
        { "pairings", nullptr },
        { "party", nullptr },
        { "ping", nullptr },
        { "replay", nlohmann::json::array() },
        { "reviewed", true },
        { "run", run },
        { "supplyBoards", nullptr },
        { "theme", { { "bg", "#0a0e16" }, { "panel", "#141a26" }, { "accent", "#8fc2ff" } } },
        { "visible", true },
    };
    // A shallow merge: `fields` with a theme of only `bg` drops `panel` and `accent`. Keys the
    // reply lacks are added.
    value.update(fields);
    return value;
}

}
