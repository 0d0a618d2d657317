/*
 * Builds window labels and reads them back into plugin ids, widget names and storage keys. There
 * are two strengths of reading: plugin_window_id and parse_widget_label check each part, while
 * plugin_of_label accepts whatever follows the plugin window prefix. Deciding whom a call acts for
 * uses the checked reading, and merely recognising a plugin window uses the loose one.
 */
#include "plugins/places/plugin_labels.h"

#include "plugins/host/plugin_path.h"

#include <algorithm>

#include <fmt/format.h>

namespace ky::plugins {

namespace {

constexpr std::string_view WIDGET_PREFIX = "pw_";
constexpr std::size_t LONGEST_WIDGET_NAME = 32;

}

bool is_widget_name(std::string_view text)
{
    return !text.empty() && text.size() <= LONGEST_WIDGET_NAME
        && std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<WidgetLabel> parse_widget_label(std::string_view label)
{
    if (!label.starts_with(WIDGET_PREFIX))
        return std::nullopt;
    auto rest = label.substr(WIDGET_PREFIX.size());
    // A widget name cannot hold "_", so a further one is refused, not absorbed: "pw_a_b_c" splits
    // into "a" and "b_c", and the name fails.
    auto split = rest.find('_');
    if (split == std::string_view::npos)
        return std::nullopt;
    auto plugin = rest.substr(0, split);
    auto name = rest.substr(split + 1);
    if (!is_plugin_id(plugin) || !is_widget_name(name))
        return std::nullopt;
    return WidgetLabel { std::string(plugin), std::string(name) };
}

// Neither part is checked here; parse_widget_label reads the result back only when both are well
// formed.
std::string widget_label(std::string_view plugin, std::string_view name) { return fmt::format("pw_{}_{}", plugin, name); }

std::optional<std::string> plugin_window_id(std::string_view label)
{
    if (!label.starts_with(PLUGIN_WINDOW_PREFIX))
        return std::nullopt;
    auto id = label.substr(PLUGIN_WINDOW_PREFIX.size());
    if (!is_plugin_id(id))
        return std::nullopt;
    return std::string(id);
}

std::optional<std::string> window_place_key(std::string_view label)
{
    // The dock's label has an "s" where the plugin window prefix has its "-", so the prefix
    // readings never match it and it needs its own test.
    if (label == DOCK_LABEL)
        return "_dock";
    return plugin_window_id(label);
}

std::optional<std::string> plugin_of_label(std::string_view label)
{
    if (label.starts_with(PLUGIN_WINDOW_PREFIX))
        return std::string(label.substr(PLUGIN_WINDOW_PREFIX.size()));
    if (auto widget = parse_widget_label(label))
        return std::move(widget->plugin);
    return std::nullopt;
}

bool is_plugin_window_label(std::string_view label) { return label == DOCK_LABEL || plugin_of_label(label).has_value(); }

Result<std::string> plugin_of_caller(std::string_view label, std::optional<std::string_view> argument, std::vector<std::string> const& docked)
{
    if (label == DOCK_LABEL) {
        if (!argument || !is_plugin_id(*argument))
            return Error("the dock names no plugin");
        if (std::ranges::find(docked, *argument) == docked.end())
            return Error("that plugin is not in the dock");
        return std::string(*argument);
    }
    // A label with a malformed id fails this checked reading and falls through to the error, as a
    // widget label does.
    if (auto id = plugin_window_id(label))
        return std::move(*id);
    return Error("not a plugin window");
}

}
