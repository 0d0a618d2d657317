#include "windows/plugin_windows_hotkey.h"

#include "logging/log.h"
#include "plugins/dock_members.h"
#include "plugins/plugin_feed.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_labels.h"
#include "plugins/plugin_visibility.h"
#include "plugins/windows_hotkey.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_windows.h"
#include "windows/rule_hidden_windows.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <utility>

namespace ky::windows {

namespace {

std::optional<bool> visibility(shell::Shell& shell, std::string const& label)
{
    auto visible = shell.is_visible(label);
    return visible ? std::optional<bool>(*visible) : std::nullopt;
}

bool hides_by_rule(Context context, plugins::PluginHost const* host, std::string const& label)
{
    auto state = context.state();
    if (!state || !state->settings)
        return false;
    return plugins::hide_while_closed(*state->settings, host, label, plugins::game_running());
}

}

HotkeyHidden& HotkeyHidden::the()
{
    static HotkeyHidden hidden;
    return hidden;
}

bool toggle_windows_by_hotkey(Context context, bool include_widgets, std::function<bool(std::string const&)> const& widget_closed, HotkeyHidden& hidden)
{
    auto& shell = context.shell;
    hidden.hides_new_windows.store(false);
    auto taken = hidden.labels.with_lock([](std::set<std::string>& labels) { return std::exchange(labels, {}); });
    std::vector<plugins::HotkeyWindow> open;
    for (auto& label : shell.window_labels()) {
        // Only the windows a press may touch need their visibility read.
        if (taken.contains(label) || plugins::hidden_by_hotkey(label, include_widgets))
            open.push_back({ .label = label, .visible = visibility(shell, label) });
    }
    auto const press = plugins::decide_hotkey_press(taken, open, widget_closed, include_widgets);
    if (!press.show.empty()) {
        auto host = shell.state().get<plugins::PluginHost>();
        bool widget_shown = false;
        for (auto const& label : press.show) {
            // The game-closed rule keeps the window until the game runs again.
            if (hides_by_rule(context, host.get(), label)) {
                hide_by_rule(shell, label);
                continue;
            }
            show_topmost_no_activate(shell, label);
            widget_shown = widget_shown || plugins::parse_widget_label(label).has_value();
        }
        if (widget_shown)
            plugin_seam().apply_widget_locks();
        bring_back_on_screen(context);
        return true;
    }
    if (press.hide.empty()) {
        bring_back_on_screen(context);
        return true;
    }
    KY_INFO("Plugins: {} windows hidden by the hotkey", press.hide.size());
    for (auto const& label : press.hide)
        hide(shell, label);
    hidden.labels.with_lock([&](std::set<std::string>& labels) { labels.insert(press.hide.begin(), press.hide.end()); });
    hidden.hides_new_windows.store(include_widgets);
    return false;
}

void bring_back_on_screen(Context context)
{
    auto& shell = context.shell;
    std::vector<shell::Rect> work_areas;
    for (auto const& monitor : shell.monitors())
        work_areas.push_back(monitor.work_area);
    for (auto const& label : shell.window_labels()) {
        if (!plugins::hidden_by_hotkey(label, true) || !visibility(shell, label).value_or(false))
            continue;
        auto position = shell.outer_position(label);
        auto size = shell.outer_size(label);
        auto const place = plugins::back_on_screen_place(position ? std::optional(*position) : std::nullopt, size ? std::optional(*size) : std::nullopt, work_areas);
        if (place)
            (void)shell.set_physical_position(label, *place);
        // Keep-above with the showing also brings a minimised window back.
        show_topmost_no_activate(shell, label);
    }
}

bool hide_if_hotkey_hidden(shell::Shell& shell, std::string const& label, HotkeyHidden& hidden)
{
    if (!hidden.hides_new_windows.load())
        return false;
    hide(shell, label);
    hidden.labels.with_lock([&](std::set<std::string>& labels) { labels.insert(label); });
    return true;
}

void reopen_by_hotkey(Context context)
{
    auto host = context.shell.state().get<plugins::PluginHost>();
    if (!host)
        return;
    auto const loaded = host->loaded();
    for (auto const& id : plugins::ReopenSet::the().ids()) {
        bool const is_loaded = std::ranges::any_of(*loaded, [&](plugins::LoadedPlugin const& plugin) { return plugin.manifest.id == id; });
        if (!is_loaded || host->turned_off(id))
            continue; // kept for a later press
        KY_INFO("Plugins: {} opened again by the hotkey", id);
        plugins::forget_reopen(id);
        set_window_state(context, host.get(), id, "shown");
        auto opened = plugins::is_docked(host->settings(), id) ? open_dock_for(context, id) : open_plugin_window(context, host.get(), id, true);
        if (!opened)
            KY_INFO("Plugins: {} didn't open again: {}", id, opened.error().message());
    }
}

}
