#include "app/plugin_host_seam.h"

#include "app/app_state.h"
#include "app/global_hotkeys.h"
#include "character_sheets/sheet_store.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/kda/matchup.h"
#include "combat/store/servers/servers_read.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/fps.h"
#include "platform/window_detector.h"
#include "plugins/delivery/feed_payloads.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/delivery/plugin_feed.h"
#include "plugins/delivery/record_payloads.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/plugin_list.h"
#include "plugins/places/dock_layout.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/dock_reopen.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_visibility.h"
#include "plugins/places/visibility_rules.h"
#include "plugins/places/windows_hotkey.h"
#include "windows/plugin_widgets.h"
#include "windows/plugin_windows_hotkey.h"
#include "windows/rule_hidden_windows.h"
#include "windows/watch_thread.h"
#include "windows/widget_locks.h"
#include "json/json.h"

namespace ky::app {

namespace {

nlohmann::json game_menu_data(windows::GameMenuState state)
{
    switch (state) {
    case windows::GameMenuState::Open:
        return { { "open", true } };
    case windows::GameMenuState::Closed:
        return { { "open", false } };
    case windows::GameMenuState::Unknown:
        break;
    }
    return { { "open", nullptr } };
}

// The host answers what it holds, the visibility rules over the player's lists
// decide which plugin pages show, and the events reach the plugin pages and
// the widgets.
class HostSeam final : public windows::PluginSeam {
public:
    HostSeam(AppHandle app, std::shared_ptr<plugins::PluginHost> host)
        : m_app(app)
        , m_host(std::move(host))
    {
    }

    void broadcast(std::string const& event, nlohmann::json const& data) override { plugins::broadcast(m_app.shell, event, data); }

    // The widgets hear it too, each for its own plugin.
    void send_game_menu(windows::GameMenuState state) override
    {
        auto data = game_menu_data(state);
        broadcast("gameMenu", data);
        send_to_widgets("gameMenu", data);
    }

    std::vector<std::string> ids_with_permission(std::string_view permission) const override { return m_host->ids_with_permission(permission); }

    bool shown_in_menus(std::string const& label) const override { return plugins::shown_in_menus(m_host->settings(), m_host.get(), label); }

    bool own_window_focused() const override { return windows::plugin_surface_focused(m_app); }

    std::vector<std::string> hide_unfocused_plugins() const override { return plugins::setting_list(m_host->settings(), plugins::HIDE_UNFOCUSED_KEY); }

    bool hide_when_unfocused(std::string const& label) const override { return plugins::hide_when_unfocused(m_host->settings(), m_host.get(), label); }

    // On the UI thread; a press that shows windows again also opens the plugins
    // the player closed, which waits for the disk and the UI thread: on the pool.
    void toggle_plugin_windows() override
    {
        bool const include_widgets = m_host->settings().get(plugins::HIDE_PINS_KEY) == "true";
        if (!windows::toggle_windows_by_hotkey(m_app, m_host.get(), include_widgets))
            return;
        m_app.pool.spawn([app = m_app, host = m_host] { windows::reopen_by_hotkey(app, *host); });
    }

    // Each widget hears it for the plugin that owns it.
    void send_to_widgets(std::string const& event, nlohmann::json const& data) override
    {
        for (auto const& label : windows::all_widget_windows(m_app)) {
            if (auto widget = plugins::parse_widget_label(label))
                m_app.shell.emit_to(label, "plugin-event", nlohmann::json { { "plugin", widget->plugin }, { "event", event }, { "data", data } });
        }
    }

    void send_to_plugin(std::string const& id, nlohmann::json const& payload) override { plugins::emit_to_plugin(m_app.shell, *m_host, id, payload); }

    std::optional<std::string> plugin_name(std::string const& id) const override
    {
        if (auto loaded = m_host->loaded()) {
            for (auto const& plugin : *loaded) {
                if (plugin.manifest.id == id)
                    return plugin.manifest.name;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> docked_plugins() const override { return plugins::docked_ids(m_host.get()); }

    nlohmann::json dock_layout(std::optional<std::string> const& window_states) const override
    {
        auto loaded = m_host->loaded(); // a snapshot: the list's lock is held only while it is taken
        return json::to_value(plugins::dock_layout(docked_plugins(), loaded ? *loaded : std::vector<plugins::LoadedPlugin> {}, window_states));
    }

    bool hide_while_game_closed(std::string const& label, bool game_running) const override
    {
        return plugins::hide_while_closed(m_host->settings(), m_host.get(), label, game_running);
    }

    std::optional<std::string> dock_tab_to_reopen(std::vector<std::string> const&) const override
    {
        return plugins::tab_to_reopen(m_host->rows(), m_host->settings());
    }

private:
    AppHandle m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
};

// The player's server as plugins are told it; a server the store knows is
// remembered in the settings for the runs that start before the game says it.
std::uint16_t own_server(AppHandle app)
{
    auto state = app.state();
    if (!state || !state->storage || !state->settings)
        return 0;
    auto const& store = std::as_const(*state->storage);
    auto const remembered = state->settings->get(settings_keys::LAST_OWN_SERVER);
    auto const server = plugins::last_own_server(store.servers().own_server_id(),
        remembered ? std::optional<std::string_view>(*remembered) : std::nullopt, store.identity().local_identity().server);
    if (server.remember)
        state->settings->set(settings_keys::LAST_OWN_SERVER, *server.remember);
    return server.server;
}

plugins::FeedReads feed_reads(AppHandle app)
{
    return plugins::FeedReads {
        .store = [app]() -> std::shared_ptr<combat::DataStorage const> {
            auto state = app.state();
            return state ? state->storage : nullptr;
        },
        .ping = [app]() -> std::shared_ptr<combat::PingTracker const> {
            auto state = app.state();
            return state ? state->ping : nullptr;
        },
        .sheets = character_sheets::SheetStore::process_store(),
        .matchup = combat::MatchupSlot::the(),
        .own_server = [app] { return own_server(app); },
        .pairing_of = [](std::uint16_t server) { return combat::matchup::abyss_pairing_json(server); },
        .fps_watched = [] { return fps::anyone_watching(); },
        .fps_payload = []() -> std::optional<nlohmann::json> { return fps::status_payload(fps::poll()); },
        .fps_stop = [] { fps::stop(); },
        .game_window_found = [] { return window_detector::find_game_window_title().has_value(); },
        .apply_game_closed_rule =
            [app] {
                auto state = app.state();
                if (!state || !state->settings)
                    return;
                auto host = app.shell.state().get<plugins::PluginHost>();
                windows::apply_game_closed_rule(app, *state->settings, host.get(), plugins::game_running());
            },
        .black_market_record = {},
        .built = {},
    };
}

// The thread "plugin-events": cycles of the feed until the shell goes.
class FeedBody final : public windows::ThreadBody {
public:
    FeedBody(AppHandle app, std::shared_ptr<plugins::PluginHost> host, windows::ShellGate& gate)
        : m_app(app)
        , m_host(std::move(host))
        , m_gate(gate)
    {
    }

    void run() noexcept override
    {
        auto const reads = feed_reads(m_app);
        plugins::feed_loop(m_app.shell, *m_host, reads, plugins::real_feed_clock(), [this](std::function<void()> const& step) { return m_gate.run(step); });
    }

private:
    AppHandle m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
    windows::ShellGate& m_gate;
};

// Starts the feed as the window watchers start: it reaches the shell only
// through their gate, so it ends when they do. A thread that cannot start leaves
// the host ready to try again at its next load.
void start_feed_thread(AppHandle app, std::shared_ptr<plugins::PluginHost> const& host)
{
    windows::WatchEnv const& env = app.watchers ? *app.watchers : windows::system_watch_env();
    if (auto started = env.start_thread("plugin-events", std::make_unique<FeedBody>(app, host, *env.gate)); !started) {
        KY_ERROR("Plugins: the thread \"plugin-events\" did not start: {}", started.error().message());
        host->feed_not_started();
    }
}

}

std::shared_ptr<windows::PluginSeam> plugin_host_seam(AppHandle app, std::shared_ptr<plugins::PluginHost> host)
{
    return std::make_shared<HostSeam>(app, std::move(host));
}

void sync_plugin_hotkeys(AppHandle app) { sync_plugin_hotkey_keys(app); }

std::shared_ptr<plugins::PluginHost> new_plugin_host(AppHandle app, AppState const& state)
{
    // The host starts the feed, which needs the host: it is reached through a
    // weak pointer, so that the host does not keep itself alive.
    auto self = std::make_shared<std::weak_ptr<plugins::PluginHost>>();
    auto host = std::make_shared<plugins::PluginHost>(plugins::HostServices {
        .settings = state.settings,
        .app_data_dir = state.app_data_dir,
        .storage = state.storage,
        .sync_hotkeys = [app] { sync_plugin_hotkeys(app); },
        .start_feed =
            [app, self] {
                if (auto host = self->lock())
                    start_feed_thread(app, host);
            },
        .turned_off = [](std::string const& id) { fps::unwatch(id); },
    });
    *self = host;
    return host;
}

}
