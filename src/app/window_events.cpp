#include "app/window_events.h"

#include "app/app_state.h"
#include "app/quit.h"
#include "app/tray.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/fps.h"
#include "plugins/host/plugin_file_server.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "windows/damage_numbers_window.h"
#include "windows/fp_pin_window.h"
#include "windows/layout_editing.h"
#include "windows/meter_visibility.h"
#include "windows/plugin_widgets.h"
#include "windows/plugin_windows.h"
#include "windows/tool_windows.h"
#include "windows/window_placement.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ky::app {

namespace {

using EventKind = shell::WindowEvent::Kind;

bool is_plugin_window(std::string_view label) { return label.starts_with("plugin-"); }
bool is_dock(std::string_view label) { return label == "plugins-dock"; }
bool is_lone_tool_window(std::string_view label) { return label == "settings" || label == "details" || label == "history"; }
bool is_fight_window(std::string_view label) { return label.starts_with("details-"); }

// The plugins that live in the dock; none without a plugin host.
std::vector<std::string> plugin_ids_in_dock(AppHandle app) { return plugins::docked_ids(app.shell.state().get<plugins::PluginHost>().get()); }

// The folder the loaded plugin `id` is served from; none while no plugin host
// is registered, so every plugin file is then not found.
std::optional<std::filesystem::path> plugin_folder(AppHandle app, std::string_view id)
{
    auto host = app.shell.state().get<plugins::PluginHost>();
    if (!host)
        return std::nullopt;
    return host->folder_of(id);
}

// Closing the last plugin window while the meter is hidden and no tray icon
// shown by a tray host can bring it back shows the meter again, so the program
// is never left invisible.
void show_meter_after_last_plugin_window(AppHandle app, std::string const& closed)
{
    auto labels = app.shell.window_labels();
    bool other_plugin_window = std::ranges::any_of(labels, [&](std::string const& label) {
        return label != closed && (is_plugin_window(label) || is_dock(label));
    });
    if (other_plugin_window)
        return;
    auto state = app.state();
    if (!state || !state->settings || state->settings->get(settings_keys::SHOW_METER) != "false")
        return;
    if (tray::present(app))
        return;
    windows::apply_meter_shown(app, true);
}

void on_plugin_window_destroyed(AppHandle app, std::string const& label)
{
    std::string id = plugins::plugin_of_label(label).value_or("");
    // A plugin that is also in the dock keeps its widgets and its frame-rate watch.
    auto docked = plugin_ids_in_dock(app);
    if (std::ranges::find(docked, id) == docked.end()) {
        windows::close_all_of(app, id);
        fps::unwatch(id);
    }
    show_meter_after_last_plugin_window(app, label);
}

void on_moved(AppHandle app, std::string const& label, shell::WindowEvent const& event)
{
    (void)windows::layout_window_moved(app, label);
    if (label == windows::DAMAGE_NUMBERS_LABEL)
        windows::store_damage_numbers_place(app, { event.x, event.y });
    else if (label == "fp-pin")
        windows::store_fp_pin_place(app, { event.x, event.y });
    else if (label.starts_with("pw_"))
        windows::on_widget_moved(app, label, { event.x, event.y });
}

}

void on_window_event(AppHandle app, std::string const& label, shell::WindowEvent& event)
{
    bool moved = event.kind == EventKind::Moved;
    bool resized = event.kind == EventKind::Resized;
    bool plugin_side = is_plugin_window(label) || is_dock(label);

    if (moved && plugin_side)
        windows::on_plugin_window_moved(app, label, { event.x, event.y });
    if (resized && plugin_side)
        windows::on_plugin_window_resized(app, label, { event.width, event.height });
    if ((moved || resized) && is_lone_tool_window(label))
        windows::store_window_place(app, label, label);
    if (event.kind == EventKind::Focused && (is_lone_tool_window(label) || is_fight_window(label)))
        windows::delayed_window_action(app, label, event.focused);
    // All fight windows share one remembered place.
    if ((moved || resized) && is_fight_window(label))
        windows::store_window_place(app, label, "fight");
    if (moved) {
        on_moved(app, label, event);
        return;
    }

    if (event.kind == EventKind::Destroyed) {
        if (label == "layout-bar") {
            KY_DEBUG("Layout: its bar closed");
            windows::finish_layout_editing(app, true);
        }
        if (is_dock(label)) {
            for (auto const& id : plugin_ids_in_dock(app)) {
                windows::close_all_of(app, id);
                fps::unwatch(id);
            }
        }
        if (is_plugin_window(label))
            on_plugin_window_destroyed(app, label);
    }

    // Closing the meter window ends the program in order instead of only
    // destroying the window.
    if (event.kind == EventKind::CloseRequested && label == "main") {
        event.close_cancelled = true;
        flush_before_exit(app);
    }
}

void serve_plugin_scheme(AppHandle app, shell::SchemeRequest request, shell::SchemeResponder responder)
{
    // One server per shell, kept in its registry: it holds the queue that lets
    // only two plugin file reads onto the pool at once.
    auto& registry = app.shell.state();
    auto server = registry.get<plugins::PluginFileServer>();
    if (!server) {
        registry.manage(plugins::PluginFileServer::create(app.pool, [app](std::string_view id) { return plugin_folder(app, id); }));
        server = registry.get<plugins::PluginFileServer>();
    }
    server->serve(std::move(request), std::move(responder));
}

}
