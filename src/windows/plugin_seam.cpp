#include "windows/plugin_seam.h"

#include "plugins/places/dock_layout.h"
#include "plugins/places/dock_reopen.h"
#include "plugins/places/visibility_rules.h"
#include "json/json.h"

#include <atomic>
#include <mutex>

namespace ky::windows {

namespace {

// The one seam of a program without plugins: it answers as such and says
// nothing. What runs before setup has made the plugin host (and tests that never
// install a seam) gets this one.
class Silent final : public PluginSeam {
public:
    void broadcast(std::string const&, nlohmann::json const&) override { }
    void send_to_widgets(std::string const&, nlohmann::json const&) override { }
    std::vector<std::string> ids_with_permission(std::string_view) const override { return {}; }
    void send_game_menu(GameMenuState) override { }
    bool shown_in_menus(std::string const&) const override { return false; }
    bool own_window_focused() const override { return false; }
    std::vector<std::string> hide_unfocused_plugins() const override { return {}; }
    void toggle_plugin_windows() override { }
    void send_to_plugin(std::string const&, nlohmann::json const&) override { }
    std::optional<std::string> plugin_name(std::string const&) const override { return std::nullopt; }
};

struct Installed {
    std::mutex mutex;
    // Every seam ever installed is kept, so references handed out stay good.
    std::vector<std::shared_ptr<PluginSeam>> kept; // guarded by mutex
    std::shared_ptr<PluginSeam> active; // guarded by mutex
    std::atomic<PluginSeam*> current { nullptr };

    static Installed& the()
    {
        static Installed installed;
        return installed;
    }
};

}

bool PluginSeam::hide_when_unfocused(std::string const& label) const
{
    return plugins::hide_when_unfocused(plugins::plugins_of_window(label, {}), hide_unfocused_plugins());
}

std::vector<std::string> PluginSeam::docked_plugins() const { return {}; }

nlohmann::json PluginSeam::dock_layout(std::optional<std::string> const&) const { return json::to_value(plugins::DockLayout {}); }

// Without plugins no window shows a plugin's pages.
bool PluginSeam::hide_while_game_closed(std::string const&, bool) const { return false; }

// Without plugins nothing is turned off, in a window of its own or docked.
std::optional<std::string> PluginSeam::dock_tab_to_reopen(std::vector<std::string> const& closed_with) const
{
    return plugins::tab_to_reopen({}, {}, closed_with, {});
}

PluginSeam& plugin_seam()
{
    static Silent silent;
    auto* current = Installed::the().current.load(std::memory_order_acquire);
    return current ? *current : silent;
}

std::shared_ptr<PluginSeam> install_plugin_seam(std::shared_ptr<PluginSeam> seam)
{
    auto& installed = Installed::the();
    std::lock_guard lock(installed.mutex);
    auto previous = installed.active;
    if (seam)
        installed.kept.push_back(seam);
    installed.active = seam;
    installed.current.store(seam.get(), std::memory_order_release);
    return previous;
}

}
