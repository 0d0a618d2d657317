#include "windows/plugin_seam.h"

#include "plugins/places/visibility_rules.h"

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
    void apply_widget_locks() override { }
    void open_layout_stand_ins() override { }
    void end_layout_edit() override { }
    void set_widgets_locked(std::string const&, bool) override { }
    bool widgets_locked(std::string const&) const override { return false; }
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
