/*
 * Opens, revives, places, hides and closes the small widget windows of plugins, found by a label
 * made from the plugin id and the widget name. An opening either reuses the existing window or
 * makes room, reads what is in front, builds the window, places it and then applies the hiding
 * rules. Closed marks, click areas, moves not yet stored and the noted foreground window live on
 * the desk of the shared state, while kept places live in the settings. A move goes to the desk
 * first and reaches the settings and the plugin later, from a posted task.
 */
#include "windows/plugin_widgets.h"

#include "logging/log.h"
#include "platform/front_window.h"
#include "plugins/delivery/plugin_feed.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_visibility.h"
#include "plugins/places/plugin_window_place.h"
#include "plugins/places/widget_places.h"
#include "plugins/places/widget_tables.h"
#include "windows/hidden_with_meter.h"
#include "windows/layout_edit_flag.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_windows_hotkey.h"
#include "windows/return_focus.h"
#include "windows/rule_hidden_windows.h"
#include "windows/watch_thread.h"
#include "windows/widget_locks.h"
#include "windows/window_ops.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ky::windows {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds SAVE_DELAY { 600 };
// Used when the shell cannot read an outer size, so the screen check still gets a rectangle with
// an area.
constexpr shell::Size UNKNOWN_SIZE { 64, 64 };

// A context that brings its own watchers has them used in place of the system's, for the
// front-window reading as well as the no-activate call.
WatchEnv const& watch_env(Context context) { return context.watchers ? *context.watchers : system_watch_env(); }

// Null before the state is registered, so callers check it. The pointer is borrowed from the state
// and must not be kept beyond it.
config::Settings* widget_settings(Context context)
{
    auto state = context.state();
    return state ? state->settings.get() : nullptr;
}

// Whether the widget's plugin closed it; none is closed before the state is
// registered.
bool closed_by_plugin(Context context, std::string const& label)
{
    auto state = context.state();
    return state && state->desk.holds(label, HideReason::ClosedByPlugin);
}

// The widget is open again or gone: its closed mark and click areas go.
void forget_closed_and_areas(Context context, std::string const& label)
{
    if (auto state = context.state()) {
        state->desk.drop_reason(label, HideReason::ClosedByPlugin);
        state->desk.forget_click_areas(label);
    }
}

// Another program than the meter and the game holds the front, and the widget's
// plugin hides then.
bool hides_as_unfocused(Context context, front_window::Front const& front, std::string const& label)
{
    // Editing the layout switches this rule off. The seam is asked only when the holder is Other,
    // so a front held by nobody hides nothing.
    return !layout_edit_on(context) && front.holder == front_window::Holder::Other && plugin_seam().hide_when_unfocused(label);
}

// Takes a fresh reading of the front, which can differ from one made before a window was built.
bool hides_as_unfocused_now(Context context, std::string const& label)
{
    return hides_as_unfocused(context, watch_env(context).open_probe()->front(), label);
}

bool hidden_while_game_closed(Context context, std::string const& plugin)
{
    auto const* settings = widget_settings(context);
    return settings && plugins::hidden_while_game_closed(*settings, plugin, plugins::game_running());
}

// The window was built visible, so doing nothing here leaves it shown. The reasons to hide are
// tried in a fixed order, and the first that holds ends the search: game closed, hotkey, then
// focus.
void apply_new_widget_visibility(Context context, std::string const& plugin, std::string const& label, bool hide_unfocused)
{
    if (hidden_while_game_closed(context, plugin)) {
        hide_by_rule(context, label);
        return;
    }
    if (hide_if_hotkey_hidden(context, label))
        return;
    // The reading from before the window was built counts as well, because building it may have
    // changed what is in front.
    if (hide_unfocused || hides_as_unfocused_now(context, label))
        hide_and_remember(context, label);
}

// Same order of reasons as for a new widget, but this window may be hidden already, so when no
// reason holds it has to be shown explicitly.
void apply_existing_widget_visibility(Context context, std::string const& plugin, std::string const& label)
{
    if (hidden_while_game_closed(context, plugin)) {
        hide_by_rule(context, label);
        return;
    }
    if (hide_if_hotkey_hidden(context, label))
        return;
    // The layout flag is tested here first so that no probe is opened during editing.
    if (!layout_edit_on(context) && hides_as_unfocused_now(context, label)) {
        hide_and_remember(context, label);
        return;
    }
    show_topmost_no_activate(context.shell, label);
}

// Rounds to the nearest whole pixel, halves away from zero: 119.5 becomes 120 and 119.4 becomes
// 119.
shell::Size logical_size(double width, double height)
{
    return { static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)) };
}

// The id and the name enter the script through a JSON dump, which adds the quotes and escapes, so
// a quotation mark in a name stays inside its string. The window is shown at once but leaves the
// focus where it is.
shell::WindowSpec widget_spec(std::string const& label, std::string const& plugin, std::string const& name, std::string const& title,
    shell::Size size)
{
    return shell::WindowSpec {
        .label = label,
        .url = shell::asset_url("plugin-widget.html"),
        .startup_script = fmt::format("window.__KY_PLUGIN_ID__ = {}; window.__KY_WIDGET__ = {};", nlohmann::json(plugin).dump(),
            nlohmann::json(name).dump()),
        .title = title,
        .size = size,
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .background = shell::Rgba { .alpha = 0 },
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Skipped,
        .focus_on_show = shell::FocusOnShow::Leave,
        .visibility = shell::Visibility::Shown,
        .resizing = shell::Resizing::Fixed,
    };
}

// Makes room for one more widget of a plugin that has 16: its first closed
// widget goes. Fails when none of them is closed.
Result<void> make_room(Context context, std::string const& plugin)
{
    auto const labels = widgets_of(context, plugin);
    // Closed widgets count too, since their windows still exist. With 15 windows there is room;
    // with 16 one must go.
    if (labels.size() < static_cast<std::size_t>(MOST_WIDGETS_A_PLUGIN))
        return {};
    // First means first in the shell's listing order, not the one closed longest ago.
    auto const closed = std::ranges::find_if(labels, [&](std::string const& label) { return closed_by_plugin(context, label); });
    if (closed == labels.end())
        return Error(fmt::format("at most {} widgets", MOST_WIDGETS_A_PLUGIN));
    // Desk entries go by label, so they are cleared with the window; otherwise a later widget of
    // the same name would inherit them.
    forget_closed_and_areas(context, *closed);
    (void)take_open_foreground(context, *closed);
    (void)context.shell.destroy(*closed); // a window already gone makes the room as well
    return {};
}

// Six pixels right of the open sibling reaching furthest right.
std::optional<shell::Point> place_beside_open_siblings(Context context, std::string const& plugin, std::string const& label)
{
    std::vector<plugins::widgets::SiblingWindow> siblings;
    for (auto const& sibling : widgets_of(context, plugin)) {
        // A closed sibling cannot be seen, so it must not push the new widget aside. The widget
        // being placed is skipped because its own window exists by now.
        if (sibling == label || closed_by_plugin(context, sibling))
            continue;
        auto place = context.shell.outer_position(sibling);
        auto size = context.shell.outer_size(sibling);
        if (place && size)
            siblings.push_back({ *place, *size });
    }
    return plugins::widgets::place_beside(siblings);
}

// Drops only the closed mark and leaves the click areas, because the page in this window is still
// the same one. The size is set before the place is checked, since keep_on_screen reads the outer
// size.
Result<void> reopen_widget(Context context, std::string const& plugin, std::string const& label, shell::Size size)
{
    if (auto state = context.state())
        state->desk.drop_reason(label, HideReason::ClosedByPlugin);
    (void)context.shell.set_size(label, size); // the window keeps its size
    if (auto place = context.shell.outer_position(label)) {
        auto const kept = keep_on_screen(context, label, *place);
        if (kept != *place)
            (void)context.shell.set_physical_position(label, kept); // the window stays where it is
    }
    // Shown after resizing and moving, so the widget does not appear at its old place and then
    // jump.
    apply_existing_widget_visibility(context, plugin, label);
    apply_lock(context, label);
    return {};
}

// The kept place, beside the open siblings or near the kept siblings.
std::optional<shell::Point> first_place(Context context, std::string const& plugin, std::string const& name, std::string const& label)
{
    // The widget's own kept place wins over both guesses made from its siblings.
    if (auto kept = saved_position(context, plugin, name))
        return kept;
    if (auto beside = place_beside_open_siblings(context, plugin, label))
        return beside;
    return place_near_siblings(context, plugin);
}

// The strings are taken by value and moved into the task, which runs after the caller has
// returned.
void save_widget_position_later(Context context, std::string label, std::string plugin, std::string name)
{
    context.runtime.post_at(context.runtime.now() + SAVE_DELAY, [context, label = std::move(label), plugin = std::move(plugin), name = std::move(name)] {
        auto state = context.state();
        // Taking the place also removes it, so another task for the same label finds nothing and
        // neither writes nor tells the plugin again.
        auto place = state ? state->desk.take_pending_place(label) : std::nullopt;
        if (!place)
            return;
        auto const key = plugins::widgets::place_key(plugin, name);
        if (auto* settings = widget_settings(context))
            settings->set(key, plugins::window_place_text(*place));
        nlohmann::json const payload { { "plugin", plugin }, { "event", "widget-moved" },
            { "data", { { "name", name }, { "x", place->x }, { "y", place->y } } } };
        plugin_seam().send_to_plugin(plugin, payload);
    });
}

}

Result<void> open_widget_window(Context context, Result<std::string> const& plugin_name, std::string const& plugin, std::string const& name,
    double width, double height)
{
    auto const label = plugins::widget_label(plugin, name);
    auto const size = logical_size(width, height);
    // This path comes before the name is looked at, so an existing widget reopens even when
    // plugin_name holds an error.
    if (context.shell.window_exists(label))
        return reopen_widget(context, plugin, label, size);

    // Room is made before the name is checked, so the error about the limit comes ahead of the one
    // about the name.
    KY_TRY_VOID(make_room(context, plugin));
    if (!plugin_name)
        return plugin_name.error();
    auto const& plugin_title = *plugin_name;
    // A message left from an earlier life of the widget is never handed to the new page.
    plugins::widgets::forget_last_message(label);
    auto const title = fmt::format("{} · {}", plugin_title, name);

    // Read before create_window, since the new window may change the front. This one reading
    // decides the hiding and also gives the window that was in front.
    auto const front = watch_env(context).open_probe()->front();
    bool const hide_unfocused = hides_as_unfocused(context, front, label);
    std::optional<std::uint64_t> previous;
    if (front.holder != front_window::Holder::Nobody)
        previous = front.window;

    KY_TRY_VOID(context.shell.create_window(widget_spec(label, plugin, name, title, size)));
    // A refusal is only logged; the widget opens all the same.
    if (auto refused = set_no_activate(context.shell, label, previous, watch_env(context)); !refused)
        KY_DEBUG("Widgets: {} could not be kept from the focus: {}", label, refused.error().message());
    (void)context.shell.set_size(label, size); // the window keeps the size it was built with
    // With nobody in front, existed is false and window is 0, so a reader must test existed before
    // using the number.
    if (auto state = context.state())
        state->desk.note_open_foreground(label, { .existed = previous.has_value(), .window = previous.value_or(0) });

    // Placed after the window is built, because keep_on_screen needs its outer size. With no place
    // to go by, the window stays where the desktop put it.
    if (auto place = first_place(context, plugin, name, label))
        (void)context.shell.set_physical_position(label, keep_on_screen(context, label, *place)); // the desktop's place is as good
    apply_new_widget_visibility(context, plugin, label, hide_unfocused);
    return {};
}

// Starts from the shell's whole list and removes labels that are not widget labels or belong to
// another plugin, so the listing order is kept.
std::vector<std::string> widgets_of(Context context, std::string_view plugin)
{
    auto labels = context.shell.window_labels();
    std::erase_if(labels, [&](std::string const& label) {
        auto widget = plugins::parse_widget_label(label);
        return !widget || widget->plugin != plugin;
    });
    return labels;
}

std::vector<std::string> all_widget_windows(Context context)
{
    auto labels = context.shell.window_labels();
    std::erase_if(labels, [](std::string const& label) { return !plugins::parse_widget_label(label); });
    return labels;
}

std::optional<shell::Point> saved_position(Context context, std::string_view plugin, std::string_view name)
{
    auto const* settings = widget_settings(context);
    if (!settings)
        return std::nullopt;
    return plugins::read_window_place(settings->get(plugins::widgets::place_key(plugin, name)));
}

std::optional<shell::Point> place_near_siblings(Context context, std::string_view plugin)
{
    auto const* settings = widget_settings(context);
    if (!settings)
        return std::nullopt;
    auto const places = plugins::widgets::kept_places_of(settings->all(), plugin);
    if (places.empty())
        return std::nullopt;
    return plugins::widgets::place_near_kept(places, monitor_rects(context));
}

shell::Point keep_on_screen(Context context, std::string const& label, shell::Point place)
{
    auto const size = context.shell.outer_size(label).value_or(UNKNOWN_SIZE);
    auto const kept = plugins::widgets::on_some_screen({ place.x, place.y, size.width, size.height }, monitor_rects(context));
    // A place already on a screen returns here, without a log line or a settings write.
    if (kept == place)
        return kept;
    KY_INFO("Widgets: {} was off every screen at {},{}: moved to {},{}", label, place.x, place.y, kept.x, kept.y);
    // The corrected place replaces the stored one, so the next opening starts from it. Other
    // windows are moved but nothing is stored for them.
    if (auto widget = plugins::parse_widget_label(label)) {
        if (auto* settings = widget_settings(context))
            settings->set(plugins::widgets::place_key(widget->plugin, widget->name), plugins::window_place_text(kept));
    }
    return kept;
}

// Work areas leave out the space taken by the taskbar, so widgets are not placed beneath it.
std::vector<shell::Rect> monitor_rects(Context context)
{
    std::vector<shell::Rect> areas;
    for (auto const& monitor : context.shell.monitors())
        areas.push_back(monitor.work_area);
    return areas;
}

void close_all_of(Context context, std::string_view plugin)
{
    KY_DEBUG("Widgets: {}'s all closed (its window went)", plugin);
    // The labels are a list of their own, so closing windows does not disturb the loop.
    for (auto const& label : widgets_of(context, plugin)) {
        forget_closed_and_areas(context, label);
        (void)take_open_foreground(context, label); // no page of it will say hello now
        (void)context.shell.request_close(label); // a window already going needs nothing
    }
}

void on_widget_moved(Context context, std::string const& label, shell::Point place)
{
    auto widget = plugins::parse_widget_label(label);
    if (!widget)
        return;
    // The desk records the latest place, and its answer decides whether a task is posted, so a
    // long drag need not post one for each step.
    auto state = context.state();
    if (state && state->desk.note_pending_place(label, place))
        save_widget_position_later(context, label, std::string(widget->plugin), std::string(widget->name));
}

std::optional<OpenForeground> take_open_foreground(Context context, std::string const& label)
{
    auto state = context.state();
    return state ? state->desk.take_open_foreground(label) : std::nullopt;
}

}
