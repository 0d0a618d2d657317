/*
 * Flips the plugin windows between hidden and shown, with the desk as the only memory between
 * presses. A press first takes the hotkey's reason off every window that holds it, and the labels
 * this returns decide whether windows come back or the visible ones hide. A hiding press leaves a
 * flag on the desk, which hide_if_hotkey_hidden reads for windows that open before the next press.
 * Reopening closed plugins is a separate step that works from ReopenSet and not from the desk.
 */
#include "windows/plugin_windows_hotkey.h"

#include "logging/log.h"
#include "plugins/delivery/plugin_feed.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_visibility.h"
#include "plugins/places/windows_hotkey.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_windows.h"
#include "windows/rule_hidden_windows.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <set>

namespace ky::windows {

namespace {

// None means the shell could not answer, which is kept apart from a plain "hidden".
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

bool toggle_windows_by_hotkey(Context context, bool include_widgets, std::function<bool(std::string const&)> const& widget_closed)
{
    auto& shell = context.shell;
    auto state = context.state();
    if (!state)
        return true;
    auto& desk = state->desk;
    // Cleared before the reasons are dropped: a widget opening between the two steps would
    // otherwise gain the reason after the drop and stay hidden until another press.
    desk.set_holds_new_windows(HideReason::PluginWindowsHotkey, false);
    auto const dropped = desk.drop_reason_everywhere(HideReason::PluginWindowsHotkey);
    std::set<std::string> const taken(dropped.begin(), dropped.end());
    std::vector<plugins::HotkeyWindow> open;
    // A window in `taken` is included whatever the setting says now: a widget hidden while
    // include_widgets was true is still considered after the player turns that off.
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
            if (!desk.shown(label))
                continue; // another rule still hides it
            // The game-closed rule keeps the window until the game runs again.
            if (hides_by_rule(context, host.get(), label)) {
                // The hotkey's reason is already gone, so the window needs the rule's own reason
                // here for the rule's next pass to find it and show it again.
                hide_by_rule(shell, label, desk);
                continue;
            }
            show_topmost_no_activate(shell, label);
            widget_shown = widget_shown || plugins::parse_widget_label(label).has_value();
        }
        // Once after the loop, however many widgets came back.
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
    // The reason recorded here is what the next press drops to learn which windows to show.
    for (auto const& label : press.hide) {
        hide(shell, label);
        desk.add_reason(label, HideReason::PluginWindowsHotkey);
    }
    // With include_widgets false the flag stays off, so a widget opened after this press appears
    // as usual.
    desk.set_holds_new_windows(HideReason::PluginWindowsHotkey, include_widgets);
    return false;
}

void bring_back_on_screen(Context context)
{
    auto& shell = context.shell;
    std::vector<shell::Rect> work_areas;
    for (auto const& monitor : shell.monitors())
        work_areas.push_back(monitor.work_area);
    // Widgets count here whatever the player's setting, and a window whose visibility cannot be
    // read is passed over as if hidden.
    for (auto const& label : shell.window_labels()) {
        if (!plugins::hidden_by_hotkey(label, true) || !visibility(shell, label).value_or(false))
            continue;
        auto position = shell.outer_position(label);
        auto size = shell.outer_size(label);
        // A place or size that cannot be read is passed on as none; without a resulting place the
        // window is not moved but is still raised below.
        auto const place = plugins::back_on_screen_place(position ? std::optional(*position) : std::nullopt, size ? std::optional(*size) : std::nullopt, work_areas);
        if (place)
            (void)shell.set_physical_position(label, *place);
        // Keep-above with the showing also brings a minimised window back.
        show_topmost_no_activate(shell, label);
    }
}

bool hide_if_hotkey_hidden(Context context, std::string const& label)
{
    auto state = context.state();
    if (!state || !state->desk.holds_new_windows(HideReason::PluginWindowsHotkey))
        return false;
    hide(context.shell, label);
    state->desk.add_reason(label, HideReason::PluginWindowsHotkey);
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
        // Forgotten before the opening is tried, so a plugin that then fails to open is only
        // logged and the next press does not try it again.
        plugins::forget_reopen(id);
        set_window_state(context, host.get(), id, "shown");
        auto opened = plugins::is_docked(host->settings(), id) ? open_dock_for(context, id) : open_plugin_window(context, host.get(), id, true);
        if (!opened)
            KY_INFO("Plugins: {} didn't open again: {}", id, opened.error().message());
    }
}

}
