#include "app/meter_visibility.h"

#include "app/overlay_lock.h"
#include "app/tray.h"
#include "app/window_ops.h"

#include "app/app_state.h"
#include "logging/log.h"

#include <algorithm>
#include <string_view>

namespace ky::app {

namespace {

bool is_plugin_surface(std::string_view label) { return label.starts_with("plugin-") || label == "plugins-dock"; }

bool is_id_text(std::string_view text, std::size_t longest)
{
    return !text.empty() && text.size() <= longest
        && std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The plugin id of a widget window ("pw_{id}_{name}"), else none.
std::optional<std::string_view> widget_plugin(std::string_view label)
{
    constexpr std::string_view PREFIX = "pw_";
    if (!label.starts_with(PREFIX))
        return std::nullopt;
    auto rest = label.substr(PREFIX.size());
    auto split = rest.find('_');
    if (split == std::string_view::npos)
        return std::nullopt;
    auto id = rest.substr(0, split);
    if (!is_id_text(id, 40) || !is_id_text(rest.substr(split + 1), 32))
        return std::nullopt;
    return id;
}

bool reported_visible(AppHandle app, std::string const& label)
{
    auto visible = app.shell.is_visible(label);
    return visible && *visible;
}

}

bool meter_wanted(config::Settings const& settings) { return settings.get("dpsMeter.showMeter") != "false"; }

bool meter_wanted(AppHandle app)
{
    auto state = app.state();
    return !state || !state->settings || meter_wanted(*state->settings);
}

void apply_meter_shown(AppHandle app, bool shown)
{
    if (auto state = app.state(); state && state->settings)
        state->settings->set("dpsMeter.showMeter", shown ? "true" : "false");
    if (app.shell.window_exists(METER_LABEL)) {
        if (shown)
            show_meter_window(app);
        else
            (void)app.shell.hide(METER_LABEL); // a window that went meanwhile has nothing left to hide
    }
    app.shell.emit("meter-shown", shown);
}

void show_meter_window(AppHandle app)
{
    window::show_topmost_no_activate(app.shell, METER_LABEL);
    // A mapped window starts with the shape it had; the lock decides it again.
    refresh_click_through(app);
    app.shell.emit("force-resize", nullptr);
}

std::optional<std::string> hidden_meter_window(AppHandle app)
{
    if (!app.shell.window_exists(METER_LABEL) || !meter_wanted(app))
        return std::nullopt;
    auto minimized = app.shell.is_minimized(METER_LABEL);
    if (auto visible = app.shell.is_visible(METER_LABEL); visible && !*visible)
        return std::string(METER_LABEL);
    if (minimized && *minimized)
        return std::string(METER_LABEL);
    return std::nullopt;
}

void toggle_meter(AppHandle app)
{
    if (hidden_meter_window(app)) {
        show_meter_window(app);
        return;
    }
    apply_meter_shown(app, !meter_wanted(app));
}

bool other_surface_visible(AppHandle app, std::string const& leave_out)
{
    if (tray::present(app) || meter_wanted(app))
        return true;
    auto labels = app.shell.window_labels();
    for (auto const& label : labels) {
        if (label != leave_out && is_plugin_surface(label) && reported_visible(app, label))
            return true;
    }
    // A widget counts only while the user can still reach it: locked widgets
    // let every click through.
    auto state = app.state();
    for (auto const& label : labels) {
        auto plugin = widget_plugin(label);
        if (!plugin || label == leave_out || !reported_visible(app, label))
            continue;
        bool locked = state && state->settings && state->settings->get(fmt::format("dpsMeter.pluginWidgetsLocked.{}", *plugin)) == "true";
        if (!locked)
            return true;
    }
    return false;
}

void show_meter_if_nothing_else(AppHandle app)
{
    if (other_surface_visible(app, ""))
        return;
    KY_INFO("Nothing of the meter is on screen: showing the meter");
    apply_meter_shown(app, true);
}

void apply_start_visibility(AppHandle app, std::string const& caller)
{
    if (caller != METER_LABEL)
        return;
    auto state = app.state();
    if (!state || !state->settings || meter_wanted(*state->settings))
        return;
    (void)app.shell.hide(METER_LABEL); // a window that went meanwhile has nothing left to hide
}

void on_second_instance(AppHandle app)
{
    KY_INFO("A second start: showing this meter instead");
    apply_meter_shown(app, true);
}

}
