/*
 * Carries out what a plugin asks about its own window or dock tab, and the player's rules for
 * hiding plugins. A window request is first resolved to a Caller, whose from_dock flag picks the
 * path: a tab is changed by writing its state and then syncing the dock, a separate window by
 * acting on the window under the call's label. Showing and fitting a tab first record how the dock
 * stood, and a later hide uses that record to put it back. Closing and hiding both take care that
 * something of the meter stays on screen, but in different ways.
 */
#include "app/commands/plugin_window_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/plugin_list_commands.h"
#include "logging/log.h"
#include "platform/window_detector.h"
#include "plugins/host/manifest.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/plugin_list.h"
#include "plugins/host/window_states.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_visibility.h"
#include "windows/meter_visibility.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_windows.h"
#include "windows/rule_hidden_windows.h"
#include "windows/window_ops.h"
#include "json/json.h"

#include <algorithm>

namespace ky::app::commands {

namespace {

// The plugin a call acts for, with the window it came from.
struct Caller {
    // May be null in what caller() returns; window_caller() rejects that case, so code using it
    // can rely on a host.
    std::shared_ptr<plugins::PluginHost> host;
    std::string id;
    bool from_dock { false };
};

Result<Caller> caller(Call const& call, std::optional<std::string> const& plugin)
{
    auto host = call.app.shell.state().get<plugins::PluginHost>();
    auto id = KY_TRY(plugins::calling_plugin(host.get(), call.label, plugin));
    // The dock's pages share one label, so the label tells only that the call came from the dock;
    // which plugin is meant comes from the id.
    return Caller { std::move(host), std::move(id), call.label == plugins::DOCK_LABEL };
}

// The caller, which must hold the permission "window".
Result<Caller> window_caller(Call const& call, std::optional<std::string> const& plugin)
{
    auto found = KY_TRY(caller(call, plugin));
    if (!found.host)
        return Error("plugins are not available");
    KY_TRY_VOID(found.host->require_permission(found.id, "window"));
    return found;
}

// Null when the state or its settings are absent; show_calling_plugin then skips the game-closed
// rule and shows the window. The settings stay owned by the app state, so the caller must not
// delete them.
config::Settings* caller_settings(Call const& call)
{
    auto state = call.app.state();
    return state ? state->settings.get() : nullptr;
}

// The plugin wants its window shown while the game is closed and the player
// asked it to hide then: the game-closed rule keeps it hidden.
void hide_by_rule(Call const& call) { windows::hide_by_rule(call.app, call.label); }

bool game_window_open() { return window_detector::find_game_window_title().has_value(); }

}

Result<nlohmann::json> close_calling_plugin(Call const& call)
{
    auto const plugin = KY_TRY(optional_argument<std::string>(call, "plugin"));
    // Uses caller() and not window_caller(), so a plugin can close itself without the "window"
    // permission.
    auto const found = KY_TRY(caller(call, plugin));
    cancel_dock_openings(call.app);
    windows::set_window_state(call.app, found.host.get(), found.id, "hidden");
    if (auto const state = call.app.state())
        state->desk.remember_for_reopen(found.id, true);
    // The dock path ends here, before the check that brings the meter back, which applies to
    // separate windows only.
    if (found.from_dock) {
        windows::sync_dock(call.app, std::nullopt);
        return nullptr;
    }
    windows::hide(call.app.shell, call.label);
    // The player must still see something of the meter.
    if (!windows::other_surface_visible(call.app, call.label))
        windows::apply_meter_shown(call.app, true);
    return nullptr;
}

// Shows or hides the caller, which needs the "window" permission. A hide that would leave nothing
// of the meter visible is skipped and still answers null, so the page cannot tell from the answer
// whether it was hidden. close_calling_plugin differs: it hides regardless and shows the meter
// instead.
Result<nlohmann::json> show_calling_plugin(Call const& call)
{
    auto const plugin = KY_TRY(optional_argument<std::string>(call, "plugin"));
    bool const visible = KY_TRY(argument<bool>(call, "visible"));
    auto const found = KY_TRY(window_caller(call, plugin));
    auto* host = found.host.get();
    if (found.from_dock) {
        if (visible) {
            // Must come before the state is set to "shown", or the record would hold the tab as
            // already shown and a later hide would leave it there.
            windows::record_tab_state(call.app, found.id);
            windows::set_window_state(call.app, host, found.id, "shown");
            windows::sync_dock(call.app, found.id);
            return nullptr;
        }
        // The dock goes back to how it was before the plugin showed its tab.
        if (auto const before = windows::take_tab_record(call.app, found.id)) {
            // Only what the show changed is undone. If tab and dock were both hidden before, the
            // tab is set to "hidden" and the dock is hidden after the sync; if both were visible,
            // the dock is only synced and told to return.
            if (!before->tab_shown)
                windows::set_window_state(call.app, host, found.id, "hidden");
            windows::sync_dock(call.app, std::nullopt);
            if (!before->dock_visible)
                windows::hide_dock(call.app);
            call.app.shell.emit_to(std::string(plugins::DOCK_LABEL), "dock-return", found.id);
            return nullptr;
        }
        // The last thing of the meter on screen stays.
        if (windows::shown_tab_ids(call.app) == std::vector { found.id } && !windows::other_surface_visible(call.app, std::string(plugins::DOCK_LABEL)))
            return nullptr;
        // Reached without a record. With tabs a and b shown, a can hide; with a alone it can only
        // if another surface is visible.
        windows::set_window_state(call.app, host, found.id, "hidden");
        windows::sync_dock(call.app, std::nullopt);
        return nullptr;
    }
    if (visible) {
        auto const* settings = caller_settings(call);
        if (settings && plugins::hidden_while_game_closed(*settings, found.id, game_window_open()))
            hide_by_rule(call);
        else
            windows::show_at_kept_place(call.app, call.label, found.id);
        // Written even when the rule kept the window hidden, so the stored state keeps the
        // plugin's wish and not what is on screen.
        windows::set_window_state(call.app, host, found.id, "shown");
        return nullptr;
    }
    if (!windows::other_surface_visible(call.app, call.label))
        return nullptr;
    windows::hide(call.app.shell, call.label);
    windows::set_window_state(call.app, host, found.id, "hidden");
    return nullptr;
}

void plugin_set_hide(Call& call)
{
    // The rule is saved before the host is looked up, so a call can be rejected with "plugins are
    // not available" and still have changed the settings. On success the game-closed rule is
    // applied at once, and the answer is the plugin list built after that.
    auto checked = [&]() -> Result<std::shared_ptr<plugins::PluginHost>> {
        auto const id = KY_TRY(argument<std::string>(call, "id"));
        auto const when = KY_TRY(argument<std::string>(call, "when"));
        bool const hide = KY_TRY(argument<bool>(call, "hide"));
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        auto const rule = plugins::hide_rule_named(when);
        if (!rule)
            return Error("closed, unfocused or menus");
        auto state = call.app.state();
        if (!state)
            return Error("no app state");
        plugins::record_hide_rule(*state->settings, id, *rule, hide);
        // The rule stays written without the host.
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        if (!host)
            return Error("plugins are not available");
        windows::apply_game_closed_rule(call.app, *state->settings, host.get(), game_window_open());
        return host;
    }();
    if (!checked) {
        call.reply.reject(checked.error().message());
        return;
    }
    call.reply.resolve_text(json::to_text(plugins::list_view(**checked)));
}

void plugin_window_fit(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const plugin = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const height = KY_TRY(optional_argument<double>(call, "height"));
        auto const found = KY_TRY(window_caller(call, plugin));
        if (found.from_dock) {
            // The height's value does not matter in the dock: its presence brings the tab up, its
            // absence changes nothing. The tab is recorded first, as in show_calling_plugin, so a
            // later hide can restore the dock.
            if (height) {
                windows::record_tab_state(call.app, found.id);
                windows::set_window_state(call.app, found.host.get(), found.id, "shown");
                windows::sync_dock(call.app, found.id);
            }
            return nullptr;
        }
        // A separate window is fitted to the given height, and a call without one restores it; an
        // error from either rejects the call.
        if (height)
            KY_TRY_VOID(windows::fit_plugin_window(call.app, call.label, found.id, *height));
        else
            KY_TRY_VOID(windows::restore_plugin_window(call.app, call.label, found.id));
        return nullptr;
    }());
}

}
