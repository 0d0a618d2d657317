#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one reading of the labels that plugin windows carry: a plugin's own
// window ("plugin-" and the plugin id), the dock ("plugins-dock") and a widget
// ("pw_", the plugin id, "_", the widget name). Every rule that must tell these
// windows from the meter's own, or find the plugin behind one, asks here. The
// label is the shell's, never the page's. Pure; any thread.
namespace ky::plugins {

inline constexpr std::string_view DOCK_LABEL = "plugins-dock";
inline constexpr std::string_view PLUGIN_WINDOW_PREFIX = "plugin-";

struct WidgetLabel {
    std::string plugin;
    std::string name;
    bool operator==(WidgetLabel const&) const = default;
};

// A widget name: 1 to 32 of "a" to "z", "0" to "9" and "-".
bool is_widget_name(std::string_view text);

// "pw_" followed by a plugin id, "_" and a widget name, split at the first "_"
// after the prefix; anything else is no widget label.
std::optional<WidgetLabel> parse_widget_label(std::string_view label);

// The label of plugin `plugin`'s widget `name`: "pw_{plugin}_{name}".
std::string widget_label(std::string_view plugin, std::string_view name);

// The plugin id of a plugin's own window: "plugin-" and a plugin id, checked.
std::optional<std::string> plugin_window_id(std::string_view label);

// The key a window's place and size are kept under: "_dock" for the dock, the
// plugin id for a plugin's own window; none for every other label.
std::optional<std::string> window_place_key(std::string_view label);

// The plugin a window belongs to: what follows "plugin-" (not checked, so a
// window with a malformed id is still told apart from the meter's own), else
// the plugin of a widget label, else none.
std::optional<std::string> plugin_of_label(std::string_view label);

// Whether the window runs plugin pages: a plugin's window (plugin_of_label's
// reading, "plugin-" alone included), the dock, or a widget.
bool is_plugin_window_label(std::string_view label);

// Which plugin a call from the window `label` acts for. A plugin's own window
// acts for its own plugin whatever `argument` names; the dock acts for the
// plugin `argument` names when it is among `docked`; every other window,
// widgets included, acts for none. Errors: "the dock names no plugin", "that
// plugin is not in the dock", "not a plugin window".
Result<std::string> plugin_of_caller(std::string_view label, std::optional<std::string_view> argument, std::vector<std::string> const& docked);

}
