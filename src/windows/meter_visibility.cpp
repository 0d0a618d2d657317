/*
 * Keeps two things in step: the stored wish for the meter and the real state of its window. A
 * change of the wish goes through one path that stores it, shows or hides the window and then
 * tells the pages, while a window that merely went out of sight is brought back without touching
 * the wish. The start-up and second-start rules are built on the same steps, and the visibility
 * checks decide which of them applies.
 */
#include "windows/meter_visibility.h"

#include "windows/overlay_lock.h"
#include "windows/window_ops.h"

#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/places/plugin_labels.h"

#include <algorithm>
#include <string_view>

namespace ky::windows {

namespace {

bool is_plugin_page_window(std::string_view label) { return label.starts_with("plugin-") || label == "plugins-dock"; }

bool reported_shown(Context context, std::string const& label)
{
    auto visible = context.shell.is_visible(label);
    return visible && *visible;
}

}

// A setting that was never stored also compares unequal to "false", so a fresh configuration has
// the meter on.
bool meter_wanted(config::Settings const& settings) { return settings.get(settings_keys::SHOW_METER) != "false"; }

bool meter_wanted(Context context)
{
    auto state = context.state();
    return !state || !state->settings || meter_wanted(*state->settings);
}

void apply_meter_shown(Context context, bool shown)
{
    if (auto state = context.state(); state && state->settings)
        state->settings->set(settings_keys::SHOW_METER, shown ? "true" : "false");
    if (context.shell.window_exists(METER_LABEL)) {
        if (shown)
            show_meter_window(context);
        else
            (void)context.shell.hide(METER_LABEL); // a window that went meanwhile has nothing left to hide
    }
    context.shell.emit("meter-shown", shown);
}

void show_meter_window(Context context)
{
    show_topmost_no_activate(context.shell, METER_LABEL);
    // A mapped window starts with the shape it had; the lock decides it again.
    refresh_click_through(context);
    context.shell.emit("force-resize", nullptr);
}

std::optional<std::string> hidden_meter_window(Context context)
{
    if (!context.shell.window_exists(METER_LABEL) || !meter_wanted(context))
        return std::nullopt;
    // Both states are asked for because a minimised window may still be reported as visible; the
    // visibility test alone would miss it.
    auto minimized = context.shell.is_minimized(METER_LABEL);
    if (auto visible = context.shell.is_visible(METER_LABEL); visible && !*visible)
        return std::string(METER_LABEL);
    if (minimized && *minimized)
        return std::string(METER_LABEL);
    return std::nullopt;
}

void toggle_meter(Context context)
{
    // With the wish on and the window minimised, the first toggle only restores it. The next finds
    // it on screen, stores "false" and hides it. A third finds the wish off, which does not count
    // as hidden here, and flips it back to "true".
    if (hidden_meter_window(context)) {
        show_meter_window(context);
        return;
    }
    apply_meter_shown(context, !meter_wanted(context));
}

bool other_surface_visible(Context context, std::string const& leave_out)
{
    // A wanted meter counts by its wish alone, even while its window is minimised or hidden.
    if (context.shell.tray_shown() || meter_wanted(context))
        return true;
    auto labels = context.shell.window_labels();
    for (auto const& label : labels) {
        if (label != leave_out && is_plugin_page_window(label) && reported_shown(context, label))
            return true;
    }
    // A widget counts only while the user can still reach it: locked widgets
    // let every click through.
    auto state = context.state();
    for (auto const& label : labels) {
        auto widget = plugins::parse_widget_label(label);
        if (!widget || label == leave_out || !reported_shown(context, label))
            continue;
        // The lock is stored per plugin, so one setting decides for all widgets of that plugin.
        // Without the window state a visible widget counts as unlocked.
        bool locked = state && state->settings && state->settings->get(settings_keys::plugin_widgets_locked(widget->plugin)) == "true";
        if (!locked)
            return true;
    }
    return false;
}

void show_meter_if_nothing_else(Context context)
{
    if (other_surface_visible(context, ""))
        return;
    KY_INFO("Nothing of the meter is on screen: showing the meter");
    apply_meter_shown(context, true);
}

void apply_start_visibility(Context context, std::string const& caller)
{
    if (caller != METER_LABEL)
        return;
    auto state = context.state();
    if (!state || !state->settings || meter_wanted(*state->settings))
        return;
    (void)context.shell.hide(METER_LABEL); // a window that went meanwhile has nothing left to hide
}

void on_second_instance(Context context)
{
    KY_INFO("A second start: showing this meter instead");
    apply_meter_shown(context, true);
}

}
