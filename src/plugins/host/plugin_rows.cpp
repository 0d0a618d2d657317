/*
 * Flattens a loaded plugin or a failed folder into one row, turning folder paths into valid UTF-8
 * on the way.
 */
#include "plugins/host/plugin_rows.h"

#include "base/text.h"

namespace ky::plugins {

PluginRow PluginRow::from_plugin(LoadedPlugin const& plugin)
{
    auto const& manifest = plugin.manifest;
    return PluginRow {
        .id = manifest.id,
        .name = manifest.name,
        .version = manifest.version,
        .description = manifest.description,
        .path = to_valid_utf8(plugin.folder.string()),
        .permissions = manifest.permissions,
        .reviewed = plugin.reviewed,
        .error = std::nullopt,
    };
}

// There is no manifest to take a name from, so the path serves as the name. With `id` empty,
// `error` is what tells such rows apart.
PluginRow PluginRow::failed_folder(std::filesystem::path const& folder, std::string error)
{
    auto text = to_valid_utf8(folder.string());
    return PluginRow { .id = {}, .name = text, .version = {}, .description = {}, .path = text, .permissions = {}, .reviewed = false, .error = std::move(error) };
}

}
