#include "app/plugin_host_seam.h"

#include "app/app_state.h"
#include "logging/log.h"
#include "platform/fps.h"
#include "plugins/plugin_delivery.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_visibility.h"
#include "plugins/visibility_rules.h"
#include "windows/rule_hidden_windows.h"

namespace ky::app {

namespace {

class NoPluginHost : public windows::PluginSeam {
public:
    void broadcast(std::string const& event, nlohmann::json const&) override { KY_DEBUG("Plugin broadcast: not built yet ({})", event); }
    void send_to_widgets(std::string const&, nlohmann::json const&) override { }
    std::vector<std::string> ids_with_permission(std::string_view) const override { return {}; }
    void send_game_menu(windows::GameMenuState) override { }
    bool shown_in_menus(std::string const&) const override { return false; }
    bool own_window_focused() const override { return false; }
    std::vector<std::string> hide_unfocused_plugins() const override { return {}; }
    void toggle_plugin_windows() override { KY_DEBUG("Plugin windows: not built yet"); }
    void apply_widget_locks() override { }
    // Without plugins there are no widgets to stand in for, lock or unlock.
    void open_layout_stand_ins() override { }
    void end_layout_edit() override { }
    void set_widgets_locked(std::string const&, bool) override { }
    bool widgets_locked(std::string const&) const override { return false; }
};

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
// decide which plugin pages show, and the events reach the plugin pages; the
// widgets of plugins come with their own part of the program and answer as
// without plugins.
class HostSeam final : public NoPluginHost {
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

    bool own_window_focused() const override { return windows::plugin_surface_focused(m_app.shell); }

    std::vector<std::string> hide_unfocused_plugins() const override { return plugins::setting_list(m_host->settings(), plugins::HIDE_UNFOCUSED_KEY); }

    bool hide_when_unfocused(std::string const& label) const override { return plugins::hide_when_unfocused(m_host->settings(), m_host.get(), label); }

private:
    AppHandle m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
};

}

std::shared_ptr<windows::PluginSeam> no_plugin_host_seam() { return std::make_shared<NoPluginHost>(); }

std::shared_ptr<windows::PluginSeam> plugin_host_seam(AppHandle app, std::shared_ptr<plugins::PluginHost> host)
{
    return std::make_shared<HostSeam>(app, std::move(host));
}

void sync_plugin_hotkeys(AppHandle) { KY_DEBUG("Plugins: app::sync_plugin_hotkeys is not built yet"); }

std::shared_ptr<plugins::PluginHost> new_plugin_host(AppHandle app, AppState const& state)
{
    return std::make_shared<plugins::PluginHost>(plugins::HostServices {
        .settings = state.settings,
        .app_data_dir = state.app_data_dir,
        .storage = state.storage,
        .sync_hotkeys = [app] { sync_plugin_hotkeys(app); },
        // The flag is set all the same, so the feed starts once when it exists.
        .start_feed = [] { KY_DEBUG("Plugins: starting \"plugin-events\" is not built yet"); },
        .turned_off = [](std::string const& id) { fps::unwatch(id); },
    });
}

}
