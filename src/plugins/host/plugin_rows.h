#pragma once

#include "plugins/host/plugin_folder.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <vector>

// The rows of the plugin list the Settings page shows. Pure values; any thread.
namespace ky::plugins {

struct PluginRow {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string path; // the folder as text, what is not valid text replaced
    std::vector<std::string> permissions;
    bool reviewed { false };
    std::optional<std::string> error; // only for a folder that did not load

    // The row of a loaded plugin.
    static PluginRow from_plugin(LoadedPlugin const& plugin);
    // The row of a developer folder that did not load.
    static PluginRow failed_folder(std::filesystem::path const& folder, std::string error);
};

}

namespace ky::json {

template<>
struct RecordInfo<plugins::PluginRow> {
    static constexpr std::string_view name = "PluginRow";
    static constexpr std::tuple fields {
        field<&plugins::PluginRow::id>("id", Missing::Required),
        field<&plugins::PluginRow::name>("name", Missing::Required),
        field<&plugins::PluginRow::version>("version", Missing::Required),
        field<&plugins::PluginRow::description>("description", Missing::Required),
        field<&plugins::PluginRow::path>("path", Missing::Required),
        field<&plugins::PluginRow::permissions>("permissions", Missing::Required),
        field<&plugins::PluginRow::reviewed>("reviewed", Missing::Required),
        field<&plugins::PluginRow::error>("error", Missing::Default),
    };
};

}
