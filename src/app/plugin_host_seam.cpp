#include "app/plugin_host_seam.h"

#include "logging/log.h"

namespace ky::app {

namespace {

class NoPluginHost final : public windows::PluginSeam {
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

}

std::shared_ptr<windows::PluginSeam> no_plugin_host_seam() { return std::make_shared<NoPluginHost>(); }

}
