#pragma once

#include "base/result.h"
#include "plugins/decoders/decoders.h"
#include "plugins/host/manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One plugin folder read and checked: its manifest, its page and its decoders.
// The folder is hostile: its files are read only beneath it, manifest.json only
// up to a size, and the first rule it breaks is its refusal. Any thread; reads
// the disk and holds no lock.
namespace ky::plugins {

// A plugin that passed every check.
struct LoadedPlugin {
    Manifest manifest;
    // As the loader was given it: a developer folder's text from the settings,
    // or the entry under the plugins folder.
    std::filesystem::path folder;
    std::vector<CompiledDecoder> decoders; // manifest order
    // Installed in the plugins folder; developer folders are not reviewed.
    bool reviewed { false };
};

// The newest plugin interface this meter speaks.
inline constexpr std::uint32_t NEWEST_API_VERSION = 2;

// Reads and checks `folder`: manifest.json (at most MANIFEST_CAP bytes, a
// regular file beneath the folder), the id, the interface version, index.html,
// each decoder with its permission, the hotkeys. The refusal is the text the
// plugin list or the log shows ("no index.html", …). The result is not reviewed.
Result<LoadedPlugin> read_plugin_folder(std::filesystem::path const& folder);

// The plugin folders inside `plugins_folder`, by name: entries that are folders
// (a link to a folder counts) and whose names do not begin with ".". Nothing
// when it cannot be listed.
std::vector<std::filesystem::path> installed_folders(std::filesystem::path const& plugins_folder);

}
