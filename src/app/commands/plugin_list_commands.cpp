/*
 * Serves the plugin list and the shared steps for changing it. A change runs its quick part in the
 * command entry, then goes through reload_on_pool, which loads the plugins on a worker, posts the
 * window update to the UI thread and answers with the new list. The reply does not wait for the
 * windows.
 */
#include "app/commands/plugin_list_commands.h"

#include "app/commands/arguments.h"
#include "logging/log.h"
#include "plugins/host/plugin_list.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_windows.h"
#include "json/json.h"

namespace ky::app::commands {

Result<std::shared_ptr<plugins::PluginHost>> plugin_host(Call const& call)
{
    if (auto host = call.app.shell.state().get<plugins::PluginHost>())
        return host;
    return Error("plugins are not available");
}

void reload_plugins(AppHandle app, plugins::PluginHost& host)
{
    host.load_all();
    // The windows follow on the UI thread, as at start, from the host the
    // program registered.
    app.shell.post([app] { windows::follow_plugin_reload(app, app.shell.state().get<plugins::PluginHost>().get()); });
}

void cancel_dock_openings(AppHandle app) { windows::cancel_dock_openings(app); }

void reload_on_pool(Call& call, std::function<Result<std::shared_ptr<plugins::PluginHost>>()> work)
{
    // The reply moves into shared ownership because the task outlives the command entry. From here
    // on only the task may answer; call.reply has been moved from.
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    call.app.pool.spawn([reply, app = call.app, work = std::move(work)] {
        auto host = work();
        if (!host) {
            // Work that failed part way may have changed what loads: the
            // windows follow what loads now, and the reply names the failure.
            if (auto registered = app.shell.state().get<plugins::PluginHost>())
                reload_plugins(app, *registered);
            reply->reject(host.error().message());
            return;
        }
        // Reloading first makes the list in the answer show what is loaded now.
        reload_plugins(app, **host);
        reply->resolve_text(json::to_text(plugins::list_view(**host)));
    });
}

void plugin_list(Call& call)
{
    auto host = plugin_host(call);
    if (!host) {
        call.reply.reject(host.error().message());
        return;
    }
    call.reply.resolve_text(json::to_text(plugins::list_view(**host)));
}

void plugin_remove_folder(Call& call)
{
    auto path = argument<std::string>(call, "path");
    if (!path) {
        call.reply.reject(path.error().message());
        return;
    }
    // Done ahead of the later checks, so pending dock openings are dropped even when the call is
    // then rejected.
    cancel_dock_openings(call.app);
    auto state = call.app.state();
    if (!state) {
        call.reply.reject("no app state");
        return;
    }
    plugins::forget_developer_folder(*state->settings, *path);
    auto host = plugin_host(call);
    if (!host) {
        call.reply.reject(host.error().message());
        return;
    }
    // The rows are read before the reload, while the folder's plugin can still be listed; its id
    // is needed to close its window.
    auto rows = (*host)->rows();
    auto row = std::ranges::find_if(rows, [&](plugins::PluginRow const& each) { return each.path == *path; });
    // A row can lack an id, and then there is no window to look up by it.
    if (row != rows.end() && !row->id.empty())
        windows::close_plugin_window(call.app, row->id);
    // The folder is already forgotten, so the work only hands over the host, and the reload does
    // the rest.
    reload_on_pool(call, [host = *host]() -> Result<std::shared_ptr<plugins::PluginHost>> { return host; });
}

void plugin_pending_updates(Call& call) { call.reply.resolve(nlohmann::json::array()); }

}
