/*
 * Gathers the meter's own hotkeys and the plugins' into one list, starts the hotkey thread with it
 * and publishes what became of each key. A change is applied by stopping the thread, clearing the
 * statuses and registering everything anew, never by altering a running list. The plugin keys of
 * the last registration are kept in HotkeyState, so a sync can tell whether that restart is
 * needed. A press travels from the hotkey thread to the async runtime, where the action runs.
 */
#include "app/global_hotkeys.h"

#include "app/app_state.h"
#include "app/combat_reset.h"
#include "app/dps_update_loop.h"
#include "combat/records/meter_snapshot.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/delivery/plugin_hotkeys.h"
#include "plugins/host/plugin_host.h"
#include "windows/layout_editing.h"
#include "windows/meter_visibility.h"
#include "windows/overlay_lock.h"
#include "windows/plugin_seam.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace ky::app {

namespace {

// Gives an empty view for an id outside OWN_HOTKEYS; hotkey_binding() then has no default to fall
// back on.
std::string_view default_key_of(std::string_view id)
{
    for (auto const& own : OWN_HOTKEYS) {
        if (own.id == id)
            return own.default_key;
    }
    return {};
}

// Tells the log and the pages what became of each binding, on the hotkey thread.
class StatusListener final : public hotkeys::Listener {
public:
    explicit StatusListener(AppHandle app)
        : m_app(app)
    {
    }

    void tried(hotkeys::Binding const& binding, hotkeys::Outcome outcome) override
    {
        // Every outcome other than Registered is reported as "taken", whatever its cause.
        bool const registered = outcome == hotkeys::Outcome::Registered;
        if (registered)
            KY_INFO("Hotkey {} registered: mods={:#x} vk={:#x}", binding.id, binding.key.modifiers, binding.key.virtual_key);
        else
            KY_WARN("Hotkey {} unavailable (mods={:#x} vk={:#x}) — already in use by another app", binding.id, binding.key.modifiers,
                binding.key.virtual_key);
        publish_hotkey_status(m_app, binding.id, registered ? "ok" : "taken", std::nullopt);
    }

    void released() override { KY_INFO("Global hotkeys unregistered"); }

private:
    AppHandle m_app;
};

std::shared_ptr<HotkeyState> hotkey_state(AppHandle app) { return app.shell.state().get<HotkeyState>(); }

// The action of a key runs on the async runtime: the hotkey thread only hands
// it over, so it never waits for the UI thread, which may itself be waiting for
// the hotkey thread to stop.
std::function<void()> on_runtime(AppHandle app, void (*action)(AppHandle))
{
    return [app, action] { app.runtime.post([app, action] { action(app); }); };
}

void toggle_meter_action(AppHandle app) { windows::toggle_meter(app); }

void toggle_lock_action(AppHandle app) { windows::toggle_overlay_lock(app); }

// The plugins' hotkeys as the host lists them; a press goes to the runtime, as
// the meter's own keys do, and reaches the plugin only if it still declares it.
std::vector<PluginHotkey> plugin_hotkeys_of(AppHandle app)
{
    auto host = app.shell.state().get<plugins::PluginHost>();
    if (!host)
        return {};
    std::vector<PluginHotkey> out;
    for (auto& binding : plugins::hotkeys::bindings_of(*host)) {
        // Copies both names, and must do so before the push_back below moves them out of the
        // binding.
        auto action = [app, plugin = binding.plugin, hotkey = binding.hotkey] {
            app.runtime.post([app, plugin, hotkey] {
                // The host is looked up again when the press is handled, not captured, so a press
                // that arrives after the host has gone does nothing.
                if (auto host = app.shell.state().get<plugins::PluginHost>())
                    plugins::hotkeys::on_hotkey(app.shell, *host, plugin, hotkey);
            });
        };
        out.push_back(PluginHotkey { .plugin = std::move(binding.plugin), .hotkey = std::move(binding.hotkey), .key = binding.key, .action = std::move(action) });
    }
    return out;
}

std::vector<hotkeys::Binding> own_bindings(AppHandle app, config::Settings const& settings)
{
    // Paired with OWN_HOTKEYS by position. The assertion compares only the lengths, so a change of
    // order in one list must be made in the other too, or keys would run each other's actions.
    void (*const actions[])(AppHandle) = { hotkey_reload, toggle_meter_action, toggle_lock_action, hotkey_plugin_windows, hotkey_layout_editor };
    static_assert(std::size(actions) == std::size(OWN_HOTKEYS));
    std::vector<hotkeys::Binding> bindings;
    for (std::size_t at = 0; at < std::size(OWN_HOTKEYS); ++at)
        bindings.push_back(hotkey_binding(settings, std::string(OWN_HOTKEYS[at].id), OWN_HOTKEYS[at].setting, on_runtime(app, actions[at])));
    return bindings;
}

}

// The key is found in steps: the setting's text, the default if the setting is missing or cannot
// be parsed, and an empty Key if the default cannot be parsed either. A binding is returned in
// each case, so a bad setting does not drop the hotkey from the list.
hotkeys::Binding hotkey_binding(config::Settings const& settings, std::string id, std::string_view key_setting, std::function<void()> action)
{
    std::string const fallback(default_key_of(id));
    std::string const text = settings.get(std::string(key_setting)).value_or(fallback);
    auto key = hotkeys::parse_key(text);
    if (!key)
        key = hotkeys::parse_key(fallback);
    return hotkeys::Binding { .id = std::move(id), .detail = {}, .action = std::move(action), .key = key.value_or(hotkeys::Key {}) };
}

std::vector<PluginKey> plugin_keys_of(std::vector<PluginHotkey> const& plugins)
{
    std::vector<PluginKey> keys;
    // The ids must be built exactly as in merge_plugin_hotkeys(). Otherwise the comparison in
    // sync_plugin_hotkey_keys() would find a difference each time and restart the hotkeys for
    // nothing.
    for (auto const& plugin : plugins)
        keys.push_back({ fmt::format("plugin:{}:{}", plugin.plugin, plugin.hotkey), plugin.key });
    return keys;
}

void sync_plugin_hotkey_keys(AppHandle app)
{
    auto hotkeys = hotkey_state(app);
    auto state = app.state();
    if (!hotkeys || !state || !state->settings)
        return;
    // Compares ids, keys and their order with what the last registration stored. If they match,
    // the running thread is left untouched and no key is released even briefly.
    if (plugin_keys_of(plugin_hotkeys_of(app)) == hotkeys->plugin_keys())
        return;
    refresh_hotkey_status(app);
}

// The first to claim a key keeps it. The own keys are entered before the plugins' are looked at,
// so if plugins A and B both ask for a key the meter does not use, A gets it and B's id goes to
// `left_out`. Own bindings are not checked against one another.
std::vector<hotkeys::Binding> merge_plugin_hotkeys(std::vector<hotkeys::Binding> own, std::vector<PluginHotkey> plugins, std::vector<PluginKey>& plugin_keys, std::vector<std::string>& left_out)
{
    std::vector<hotkeys::Key> in_use;
    for (auto const& binding : own) {
        if (binding.key.virtual_key != 0)
            in_use.push_back(binding.key);
    }
    for (auto& plugin : plugins) {
        std::string id = fmt::format("plugin:{}:{}", plugin.plugin, plugin.hotkey);
        // Recorded before the clash test, so the list holds what the plugins declare and not what
        // they got. Leaving out a clashing key here would make each later sync see a change.
        plugin_keys.push_back({ id, plugin.key });
        // A virtual key of 0 stands for no key. Such hotkeys never clash with each other and still
        // get a binding.
        if (plugin.key.virtual_key != 0) {
            if (std::find(in_use.begin(), in_use.end(), plugin.key) != in_use.end()) {
                KY_INFO("Hotkey {}: its keys are the meter's or another plugin's; left out", id);
                left_out.push_back(std::move(id));
                continue;
            }
            in_use.push_back(plugin.key);
        }
        own.push_back(hotkeys::Binding { .id = std::move(id), .detail = {}, .action = std::move(plugin.action), .key = plugin.key });
    }
    return own;
}

void register_global_hotkeys(AppHandle app)
{
    auto state = app.state();
    if (!state || !state->settings)
        return;
    // Only the exact text "false" turns the hotkeys off; a missing setting leaves them on.
    if (state->settings->get(settings_keys::GLOBAL_HOTKEYS) == "false") {
        if (auto hotkeys = hotkey_state(app)) {
            // Stopped before the statuses are cleared, since a listener still at work could write
            // into the cleared list.
            hotkeys->thread().stop();
            app.shell.emit("hotkey-status", hotkeys->clear_status());
        }
        return;
    }
    auto hotkeys = hotkey_state(app);
    if (!hotkeys)
        return;
    std::vector<PluginKey> plugin_keys;
    std::vector<std::string> left_out;
    // The meter's own keys come first, then the plugins' by id; a program
    // without the plugin host has none of theirs.
    auto bindings = merge_plugin_hotkeys(own_bindings(app, *state->settings), plugin_hotkeys_of(app), plugin_keys, left_out);
    hotkeys->set_plugin_keys(std::move(plugin_keys));
    // Hotkeys left out never reach the thread, so StatusListener will not report them and their
    // status is set here. The pages get one message, with the answer to the last call.
    if (!left_out.empty()) {
        nlohmann::json status;
        for (auto const& id : left_out)
            status = hotkeys->set_status(id, "taken", std::nullopt);
        app.shell.emit("hotkey-status", status);
    }
    auto started = hotkeys->thread().start(std::move(bindings), std::make_shared<StatusListener>(app));
    if (!started)
        KY_WARN("Global hotkeys: {}", started.error().message());
}

void publish_hotkey_status(AppHandle app, std::string const& id, std::string status, std::optional<std::string> assigned)
{
    auto hotkeys = hotkey_state(app);
    if (!hotkeys)
        return;
    app.shell.emit("hotkey-status", hotkeys->set_status(id, std::move(status), std::move(assigned)));
}

// Clearing between stop and start drops the statuses of hotkeys that no longer exist, such as
// those of a removed plugin. If the hotkeys are switched off by now, registration returns early
// and they stay stopped.
void refresh_hotkey_status(AppHandle app)
{
    if (auto hotkeys = hotkey_state(app)) {
        hotkeys->thread().stop();
        app.shell.emit("hotkey-status", hotkeys->clear_status());
    }
    register_global_hotkeys(app);
}

// Unlike a refresh, this leaves the statuses as they are and tells the pages nothing.
void stop_global_hotkeys(AppHandle app)
{
    if (auto hotkeys = hotkey_state(app))
        hotkeys->thread().stop();
}

void hotkey_reload(AppHandle app)
{
    KY_INFO("Hotkey: reload triggered");
    auto state = app.state();
    if (!state)
        return;
    // If the reset fails, neither message below is sent, so the pages are not cleared while the
    // data is still there.
    if (auto reset = reset_combat_data(app, *state, "hotkey_reload"); !reset) {
        KY_WARN("{}", reset.error().message());
        return;
    }
    app.shell.emit("combat-reset", nullptr);
    // The empty snapshot clears the figures at once, without waiting for the next regular update.
    app.shell.emit("dps-update", snapshot_value(combat::DpsSnapshot::empty()));
}

void hotkey_plugin_windows(AppHandle app)
{
    KY_INFO("Hotkey: showing or hiding the plugin windows");
    // Handed on through the shell, because this action itself runs on the async runtime.
    app.shell.post([] { windows::plugin_seam().toggle_plugin_windows(); });
}

void hotkey_layout_editor(AppHandle app)
{
    KY_INFO("Hotkey: the layout editor");
    windows::layout_hotkey(app);
}

}
