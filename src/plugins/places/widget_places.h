#pragma once

#include "config/settings_file.h"
#include "shell/types.h"

#include <optional>
#include <string_view>
#include <vector>

// Where a new widget window of a plugin goes when it has no kept place of its
// own: beside the plugin's open widgets, else near where the plugin's widgets
// were kept. Physical pixels of the outer top-left corner. Pure; any thread.
namespace ky::plugins::widgets {

// An open sibling widget: its outer place and outer size.
struct SiblingWindow {
    shell::Point place;
    shell::Size size;
};

// Six pixels to the right of the sibling whose right edge lies furthest right
// (of equal edges the later one), top-aligned with it; none without siblings.
std::optional<shell::Point> place_beside(std::vector<SiblingWindow> const& siblings);

// The kept places of plugin `plugin`'s widgets among all settings: every
// `dpsMeter.pluginWidget.<plugin>.` key whose value reads as a place.
std::vector<shell::Point> kept_places_of(config::SettingsMap const& settings, std::string_view plugin);

// A place near the thickest cluster of `places` (the one with the most places
// within 400 pixels of it, of equal counts the one further left): 102 pixels to
// its right, or 102 to its left (not past the area's left edge) when a window
// 96 pixels wide would cross the right edge of the work area holding it. None
// without places.
std::optional<shell::Point> place_near_kept(std::vector<shell::Point> const& places, std::vector<shell::Rect> const& areas);

}
