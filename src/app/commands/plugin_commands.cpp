#include "app/commands/plugin_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/plugin_list_commands.h"
#include "logging/log.h"
#include "plugins/dock_members.h"
#include "plugins/manifest.h"
#include "plugins/plugin_list.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_windows.h"
#include "json/json.h"

#include <algorithm>

namespace ky::app::commands {

namespace {

constexpr std::string_view NO_DOWNLOADS = "The offline build does not download plugins.";

// The optional `plugin` argument the dock adds to name the plugin it speaks for.
Result<std::optional<std::string>> plugin_argument(Call const& call) { return optional_argument<std::string>(call, "plugin"); }

bool listed(std::vector<std::string> const& ids, std::string const& id) { return std::ranges::find(ids, id) != ids.end(); }

void reopen_set_not_built() { KY_DEBUG("Plugins: the plugin-windows hotkey's reopen set is not built yet"); }

}

// The application handle and the calling window are read from the call and
// always read.

void plugin_log(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "message"));
        return not_built(call);
    }());
}

void plugin_storage_get(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "key"));
        return not_built(call);
    }());
}

void plugin_screenshot(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        for (std::string_view key : { "x", "y", "width", "height", "scale" })
            (void)KY_TRY(argument<double>(call, key));
        return not_built(call);
    }());
}

void plugin_fps_admin(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        return not_built(call);
    }());
}

void plugin_abyss_siege(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::uint32_t>(call, "server"));
        return not_built(call);
    }());
}

void plugin_boss_timers(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::uint32_t>(call, "server"));
        return not_built(call);
    }());
}

void plugin_hello(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(optional_argument<bool>(call, "fresh"));
        return not_built(call);
    }());
}

void plugin_widget_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "name"));
        (void)KY_TRY(argument<double>(call, "width"));
        (void)KY_TRY(argument<double>(call, "height"));
        return not_built(call);
    }());
}

void plugin_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const id = KY_TRY(argument<std::string>(call, "id"));
        // The id becomes a settings entry and a window label.
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        auto const state = call.app.state();
        auto const* settings = state ? state->settings.get() : nullptr;
        if (settings && listed(plugins::setting_list(*settings, "dpsMeter.pluginsDisabled"), id))
            return Error("that plugin is turned off");
        reopen_set_not_built();
        auto const host = call.app.shell.state().get<plugins::PluginHost>();
        windows::set_window_state(call.app, host.get(), id, "shown");
        if (!settings || plugins::is_docked(*settings, id)) {
            KY_TRY_VOID(windows::open_dock_for(call.app, id));
            return nullptr;
        }
        KY_TRY_VOID(windows::open_plugin_window(call.app, host.get(), id, true));
        return nullptr;
    }());
}

void plugin_set_docked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto id = KY_TRY(argument<std::string>(call, "id"));
        auto docked = KY_TRY(argument<bool>(call, "docked"));
        auto open_own_window = [&](std::string const& own) -> Result<void> {
            return windows::open_plugin_window(call.app, call.app.shell.state().get<plugins::PluginHost>().get(), own, true);
        };
        KY_TRY_VOID(windows::set_docked(call.app, id, docked, open_own_window));
        return nullptr;
    }());
}

void plugin_set_enabled(Call& call)
{
    auto done = [&]() -> Result<std::shared_ptr<plugins::PluginHost>> {
        auto const id = KY_TRY(argument<std::string>(call, "id"));
        bool const enabled = KY_TRY(argument<bool>(call, "enabled"));
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        if (!enabled)
            cancel_dock_openings(call.app);
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        auto const state = call.app.state();
        if (host)
            host->set_disabled(id, !enabled);
        else if (state)
            plugins::record_disabled(*state->settings, id, !enabled);
        reopen_set_not_built();
        auto const label = windows::plugin_window_label(id);
        if (enabled) {
            windows::set_window_state(call.app, host.get(), id, "shown");
            if (!state || plugins::is_docked(*state->settings, id))
                windows::sync_dock(call.app, id);
            else
                KY_TRY_VOID(windows::open_plugin_window(call.app, host.get(), id, true));
        } else {
            if (call.app.shell.window_exists(label))
                (void)call.app.shell.request_close(label); // a window already going needs nothing
            windows::sync_dock(call.app, std::nullopt);
            KY_DEBUG("Widgets: closing the widgets of {} is not built yet", id);
        }
        KY_INFO("Plugins: {} {}", id, enabled ? "enabled" : "disabled");
        if (!host)
            return Error("plugins are not available");
        return host;
    }();
    if (!done) {
        call.reply.reject(done.error().message());
        return;
    }
    call.reply.resolve_text(json::to_text(plugins::list_view(**done)));
}

void plugin_set_dev_mode(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<bool>(call, "enabled"));
        return not_built(call);
    }());
}

void plugin_add_folder(Call& call) { reject_not_built(call); }

void plugin_check_updates(Call& call) { reject_not_built(call); }

void dock_toggle(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> { return KY_TRY(windows::toggle_dock(call.app)); }());
}

void dock_close(Call& call)
{
    windows::close_dock(call.app);
    call.reply.resolve(nullptr);
}

void plugin_install(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return Error(std::string(NO_DOWNLOADS));
    }());
}

void plugin_catalog(Call& call) { call.reply.reject(std::string(NO_DOWNLOADS)); }

void plugin_offer_updates(Call& call) { call.reply.resolve(false); }

}
