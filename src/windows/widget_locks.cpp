/*
 * Decides which clicks a plugin's widget windows take, from the layout editing flag, the plugin's
 * stored lock and the click areas on the desk. The lock lives in the settings and is read afresh
 * at each question, and both public set_click_through overloads end in one helper that picks the
 * rule. Layout editing works as a pair: open_layout_stand_ins notes on the desk each window it
 * brings up, and end_layout_edit takes those notes and closes or hides the windows they name.
 */
#include "windows/widget_locks.h"

#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/host/plugin_path.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/widget_tables.h"
#include "windows/click_through_regions.h"
#include "windows/layout_edit_flag.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_widgets.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace ky::windows {

namespace {

constexpr std::string_view PLACE_PREFIX = settings_keys::PLUGIN_WIDGET_PLACE_PREFIX;
constexpr std::uint64_t STAND_IN_AGE_S = 7 * 24 * 60 * 60;

struct PlaceKey {
    std::string plugin;
    std::string name;
};

// `dpsMeter.pluginWidget.` then plugin and name split at the first dot; the
// size and lock keys begin otherwise and never match.
std::optional<PlaceKey> read_place_key(std::string_view key)
{
    // The prefix ends in a dot, which is what tells the keys apart:
    // `dpsMeter.pluginWidget.abc.bars` gives plugin `abc` and name `bars`, while
    // `dpsMeter.pluginWidgetsLocked.abc` has an `s` where the dot should be.
    if (!key.starts_with(PLACE_PREFIX))
        return std::nullopt;
    auto rest = key.substr(PLACE_PREFIX.size());
    auto dot = rest.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    auto plugin = rest.substr(0, dot);
    auto name = rest.substr(dot + 1);
    if (!plugins::is_plugin_id(plugin) || !plugins::is_widget_name(name))
        return std::nullopt;
    return PlaceKey { std::string(plugin), std::string(name) };
}

std::uint64_t unix_now()
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 reads as 0, and recently_opened then takes every stamp as recent.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Opened by its plugin within the last 7 days; a time ahead of the clock
// counts as now.
bool recently_opened(std::uint64_t opened, std::uint64_t now) { return opened >= now || now - opened <= STAND_IN_AGE_S; }

}

bool widgets_locked(Context const& context, std::string_view plugin)
{
    auto state = context.state();
    return state && state->settings && widgets_locked(*state->settings, plugin);
}

// A missing key, or any other text such as "1", leaves the widgets unlocked.
bool widgets_locked(config::Settings const& settings, std::string_view plugin) { return settings.get(plugins::widgets::lock_key(plugin)) == "true"; }

void set_widgets_locked(Context const& context, std::string const& plugin, bool locked)
{
    if (auto state = context.state(); state && state->settings)
        state->settings->set(plugins::widgets::lock_key(plugin), locked ? "true" : "false");
    nlohmann::json const payload { { "plugin", plugin }, { "event", "locked" }, { "data", locked } };
    // The windows get the `locked` passed in, not the stored one, so they follow it even when
    // there is no state to keep it in.
    for (auto const& label : widgets_of(context, plugin)) {
        set_click_through(context, label, locked);
        context.shell.emit_to(label, "plugin-event", payload);
    }
    plugin_seam().send_to_plugin(plugin, payload);
}

namespace {

// The order of the tests is the priority: editing beats the lock, and the lock beats the click
// areas, so a locked widget can still be dragged during editing. The rule is worked out once per
// call; a later change of flag, lock or areas reaches the window only with another call.
void set_click_through(shell::Shell& shell, std::optional<plugins::widgets::ClickAreas> const& areas, std::string const& label, bool locked, bool editing)
{
    if (editing) {
        (void)set_click_through_regions(shell, label, false, std::nullopt, 1);
        return;
    }
    if (locked) {
        (void)set_click_through_regions(shell, label, true, std::nullopt, 1);
        return;
    }
    // An empty list counts as no areas, so the window takes the mouse everywhere.
    if (areas && !areas->rects.empty()) {
        std::vector<Region> regions;
        regions.reserve(areas->rects.size());
        for (auto const& rect : areas->rects)
            regions.push_back(Region { .x = rect.x, .y = rect.y, .width = rect.width, .height = rect.height });
        (void)set_click_through_regions(shell, label, true, regions, areas->scale);
        return;
    }
    (void)set_click_through_regions(shell, label, false, std::nullopt, 1);
}

}

void set_click_through(shell::Shell& shell, Desk const& desk, std::string const& label, bool locked)
{
    set_click_through(shell, desk.click_areas(label), label, locked, desk.layout_editing());
}

void set_click_through(Context const& context, std::string const& label, bool locked)
{
    auto state = context.state();
    set_click_through(context.shell, state ? state->desk.click_areas(label) : std::nullopt, label, locked, state && state->desk.layout_editing());
}

void apply_lock(Context const& context, std::string const& label)
{
    if (auto widget = plugins::parse_widget_label(label))
        set_click_through(context, label, widgets_locked(context, widget->plugin));
}

void apply_lock_all(Context const& context)
{
    for (auto const& label : context.shell.window_labels())
        apply_lock(context, label);
}

bool unlocked_widget_visible(Context const& context)
{
    for (auto const& label : all_widget_windows(context)) {
        auto widget = plugins::parse_widget_label(label);
        // The lock is tested first, so the shell is asked about visibility only for unlocked
        // widgets.
        if (widget && !widgets_locked(context, widget->plugin) && context.shell.is_visible(label).value_or(false))
            return true;
    }
    return false;
}

std::vector<WidgetPlugin> widget_plugins()
{
    std::vector<WidgetPlugin> plugins;
    for (auto& id : plugin_seam().ids_with_permission("widgets")) {
        // An id without a name is left out, and the id is moved only after the name look-up has
        // used it.
        if (auto name = plugin_seam().plugin_name(id))
            plugins.push_back({ std::move(id), std::move(*name) });
    }
    return plugins;
}

void open_layout_stand_ins(Context const& context, std::vector<WidgetPlugin> const& plugins)
{
    auto state = context.state();
    if (!state || !state->settings)
        return;
    auto& desk = state->desk;
    auto const settings = state->settings->all();
    auto const now = unix_now();
    for (auto const& [key, value] : settings) {
        auto place = read_place_key(key);
        if (!place)
            continue;
        auto const plugin = std::ranges::find(plugins, place->plugin, &WidgetPlugin::id);
        if (plugin == plugins.end())
            continue;
        auto const label = plugins::widget_label(place->plugin, place->name);
        if (desk.opening(label))
            continue;
        bool const exists = context.shell.window_exists(label);
        if (exists && !desk.holds(label, HideReason::ClosedByPlugin))
            continue;
        auto const size_text = settings.find(plugins::widgets::size_key(place->plugin, place->name));
        if (size_text == settings.end())
            continue;
        auto const size = plugins::widgets::parse_size_stamp(size_text->second);
        // A stamp exactly 604,800 seconds old still counts, one second more does not. The test for
        // a time ahead of the clock comes before the subtraction, which is unsigned and would
        // wrap.
        if (!size || !recently_opened(size->time, now))
            continue;
        if (auto opened = open_widget_window(context, plugin->name, place->plugin, place->name, plugins::widgets::widget_side(size->width), plugins::widgets::widget_side(size->height)); opened) {
            KY_DEBUG("Layout: a stand-in for {}", label);
            // Noted only once the window has opened, so a failed opening leaves nothing for
            // end_layout_edit to undo.
            desk.note_stand_in(label, !exists);
        } else {
            KY_DEBUG("Layout: no stand-in for {}: {}", label, opened.error().message());
        }
    }
}

void end_layout_edit(Context const& context)
{
    auto& shell = context.shell;
    auto state = context.state();
    if (!state)
        return; // no stand-in opens before the state is registered
    auto& desk = state->desk;
    for (auto const& stand_in : desk.take_stand_ins()) {
        if (!shell.window_exists(stand_in.label))
            continue;
        if (stand_in.created_new) {
            // The label is built from plugin and name, so a later window of the same widget has
            // the same one and would otherwise start with these areas.
            desk.forget_click_areas(stand_in.label);
            (void)shell.request_close(stand_in.label); // a window already going needs nothing
        } else {
            desk.add_reason(stand_in.label, HideReason::ClosedByPlugin);
            (void)shell.hide(stand_in.label);
        }
    }
}

}
