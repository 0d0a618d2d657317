/*
 * Opens a plugin's widget as a frameless window, or shows the one already there, and finds widget
 * windows among the shell's labels. It keeps no list of its own: the label built from plugin and
 * name is the link, and parsing it tells whose window it is. A stored place is applied only after
 * the window is built.
 */
#include "windows/widget_window_access.h"

#include "plugins/plugin_labels.h"
#include "plugins/widget_tables.h"
#include "windows/window_ops.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ky::windows {

namespace {

// A size that is not finite is the smallest widget's; the rest is held to
// what a widget may be.
int widget_side(double value)
{
    // Tested first because a NaN passes through std::clamp unchanged and std::lround has no
    // defined result for it. Infinity gives 64 too, not 800.
    if (!std::isfinite(value))
        return 64;
    // Clamped before rounding, so the result fits an int: 10 becomes 24, 100.5 becomes 101 and
    // 1e12 becomes 800.
    return static_cast<int>(std::lround(std::clamp(value, 24.0, 800.0)));
}

std::optional<shell::Point> kept_place(Context const& context, std::string const& plugin, std::string const& name)
{
    auto state = context.state();
    if (!state || !state->settings)
        return std::nullopt;
    auto const text = state->settings->get(plugins::widgets::place_key(plugin, name));
    if (!text)
        return std::nullopt;
    int x = 0;
    int y = 0;
    char comma = 0;
    char rest = 0;
    // The fourth conversion is there to catch trailing text, so exactly three must succeed:
    // "120,-40" gives 3, "120,-40x" gives 4 and "120" gives 1. "120;40" also gives 3 and fails on
    // the comma.
    if (std::sscanf(text->c_str(), "%d%c%d%c", &x, &comma, &y, &rest) != 3 || comma != ',')
        return std::nullopt;
    return shell::Point { x, y };
}

}

std::vector<std::string> widget_windows_of(shell::Shell& shell, std::string_view plugin)
{
    std::vector<std::string> labels;
    for (auto& label : shell.window_labels()) {
        auto widget = plugins::parse_widget_label(label);
        // Compares the parsed id as a whole, so a plugin whose id merely begins like another's
        // does not match.
        if (widget && widget->plugin == plugin)
            labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<std::string> all_widget_windows(shell::Shell& shell)
{
    std::vector<std::string> labels;
    for (auto& label : shell.window_labels()) {
        if (plugins::parse_widget_label(label))
            labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<shell::Rect> widget_work_areas(shell::Shell& shell)
{
    std::vector<shell::Rect> areas;
    for (auto const& monitor : shell.monitors())
        areas.push_back(monitor.work_area);
    return areas;
}

Result<void> open_widget_stand_in(Context const& context, std::string const& plugin, std::string const& name, double width, double height)
{
    if (!plugins::is_widget_name(name))
        return Error("a widget name is 1 to 32 lowercase letters, digits and '-'");
    auto const label = plugins::widget_label(plugin, name);
    auto& shell = context.shell;
    // An existing window keeps its size and place; width, height and the stored place are used
    // only for a new one.
    if (shell.window_exists(label)) {
        plugins::widgets::unmark_closed(label);
        show_topmost_no_activate(shell, label);
        return {};
    }
    // Dumping the id as JSON quotes and escapes it, so the script gets a string literal: abc
    // becomes window.__KY_PLUGIN_ID__ = "abc";
    KY_TRY_VOID(shell.create_window(shell::WindowSpec {
        .label = label,
        .url = shell::asset_url("plugin-widget.html"),
        .startup_script = fmt::format("window.__KY_PLUGIN_ID__ = {};", nlohmann::json(plugin).dump()),
        .title = fmt::format("{} · {}", plugin, name),
        .size = shell::Size { widget_side(width), widget_side(height) },
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .background = shell::Rgba { .alpha = 0 },
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Skipped,
        .focus_on_show = shell::FocusOnShow::Leave,
        .resizing = shell::Resizing::Fixed,
    }));
    // A missing or malformed place leaves the window where it was created, and a failed move does
    // not fail the opening.
    if (auto place = kept_place(context, plugin, name))
        (void)shell.set_physical_position(label, *place); // the desktop's place is as good
    return {};
}

std::optional<std::uint64_t> take_open_foreground(std::string_view)
{
    // The opening of a widget remembers the front window; until it does,
    // there is nothing to give back.
    return std::nullopt;
}

}
