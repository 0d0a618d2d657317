#pragma once

#include "plugins/host/plugin_folder.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <vector>

// The dock page's tabs ("dock-layout" and the body of the dock's hello): one
// per docked plugin that is loaded, in docked order. Pure; any thread.
namespace ky::plugins {

struct DockTab {
    std::string id;
    std::string name;
    std::string version;
    bool shown { true };
    bool operator==(DockTab const&) const = default;
};

struct DockLayout {
    std::vector<DockTab> tabs;
    bool operator==(DockLayout const&) const = default;
};

// The tab of each id of `docked` that a plugin of `loaded` has (an id with no
// loaded plugin is skipped), with its manifest's name and version and whether
// its window is shown by `window_states` (dpsMeter.pluginWindows).
DockLayout dock_layout(std::vector<std::string> const& docked, std::vector<LoadedPlugin> const& loaded, std::optional<std::string> const& window_states);

}

namespace ky::json {

template<>
struct RecordInfo<plugins::DockTab> {
    static constexpr std::string_view name = "DockTab";
    static constexpr std::tuple fields {
        field<&plugins::DockTab::id>("id", Missing::Required),
        field<&plugins::DockTab::name>("name", Missing::Required),
        field<&plugins::DockTab::version>("version", Missing::Required),
        field<&plugins::DockTab::shown>("shown", Missing::Required),
    };
};

template<>
struct RecordInfo<plugins::DockLayout> {
    static constexpr std::string_view name = "DockLayout";
    static constexpr std::tuple fields {
        field<&plugins::DockLayout::tabs>("tabs", Missing::Required),
    };
};

}
