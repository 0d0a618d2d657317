/*
 * Answers calls that need no lengthy work, mostly from one value read on the spot. Commands that
 * can fail build a Result inside a lambda called at once, because KY_TRY returns from the function
 * around it: an error then leaves the lambda and still reaches answer. Uninstalling is the
 * exception in length: its checks and settings changes run here, while deleting the folder is
 * handed to the pool.
 */
#include "app/commands/inline_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/handover.h"
#include "app/commands/plugin_list_commands.h"
#include "app/commands/plugin_window_commands.h"
#include "app/commands/widget_commands.h"
#include "game_menus/game_menus.h"
#include "plugins/host/manifest.h"
#include "plugins/host/plugin_list.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_windows.h"

namespace ky::app::commands {

namespace {

// Turns an empty optional into JSON null, so a page can tell no value from a value such as 0 or
// false. The value is moved out of the by-value parameter.
template<typename T>
nlohmann::json or_null(std::optional<T> value)
{
    return value ? nlohmann::json(std::move(*value)) : nlohmann::json(nullptr);
}

}

// The calling window is read from the call and always reads: every window of
// this program is a webview window. So is the application handle.

void get_ping(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        // No ping source gives the same null as a source that has no reading yet, so the page
        // handles one case.
        if (!state->ping)
            return nullptr;
        return or_null(state->ping->latest());
    }());
}

void compositor_resize_supported(Call& call) { call.reply.resolve(false); }

void discord_activity_available(Call& call) { call.reply.resolve(false); }

void game_menus_alt_readable(Call& call) { call.reply.resolve(or_null(game_menus::alt_readable())); }

void take_settings_section(Call& call) { call.reply.resolve(or_null(take_stored_settings_section())); }

void take_pending_details_request(Call& call) { call.reply.resolve(or_null(take_stored_details_request(call.label))); }

void dock_hello(Call& call) { call.reply.resolve(windows::dock_hello(call.app)); }

void dock_fold(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        // A missing height stays an empty optional and is passed on as such; it is not replaced by
        // 0.
        auto height = KY_TRY(optional_argument<double>(call, "height"));
        KY_TRY_VOID(windows::fold_dock(call.app, call.label, height));
        return nullptr;
    }());
}

void plugin_close(Call& call) { answer(call, close_calling_plugin(call)); }

void plugin_window(Call& call) { answer(call, show_calling_plugin(call)); }

void plugin_uninstall(Call& call)
{
    // Gathers whatever can refuse the call before the reply is handed on. The id and the state
    // come back as a pair because the pool task needs both after this function has returned.
    auto checked = [&]() -> Result<std::pair<std::string, std::shared_ptr<AppState>>> {
        auto id = KY_TRY(argument<std::string>(call, "id"));
        cancel_dock_openings(call.app);
        // The id names a folder that is deleted: nothing but a plugin id may
        // reach the path.
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        windows::close_plugin_window(call.app, id);
        auto state = call.app.state();
        if (!state)
            return Error("no app state");
        plugins::forget_window_state(*state->settings, id);
        // A later copy of the plugin starts turned on.
        if (auto host = call.app.shell.state().get<plugins::PluginHost>())
            host->set_disabled(id, false);
        else
            plugins::record_disabled(*state->settings, id, false);
        return std::pair { std::move(id), std::move(state) };
    }();
    // Rejecting here is possible because call.reply has not yet been given to reload_on_pool.
    if (!checked) {
        call.reply.reject(checked.error().message());
        return;
    }
    reload_on_pool(call, [app = call.app, id = checked->first, state = checked->second]() -> Result<std::shared_ptr<plugins::PluginHost>> {
        // The folder goes before the host is looked up, so it is deleted even when the task then
        // ends with "plugins are not available".
        KY_TRY_VOID(plugins::remove_installed_folder(state->app_data_dir / "plugins", id));
        if (auto host = app.shell.state().get<plugins::PluginHost>())
            return host;
        return Error("plugins are not available");
    });
}

void plugin_debug_frame(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "hex"));
        return Error("only in debug builds");
    }());
}

void layout_toggle_widget_lock(Call& call) { answer(call, toggle_calling_widget_lock(call)); }

}
