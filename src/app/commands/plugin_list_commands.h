#pragma once

#include "app/commands/command.h"
#include "base/result.h"
#include "plugins/host/plugin_host.h"

#include <functional>
#include <memory>

// The Settings page's plugin list: the list, forgetting a developer folder,
// uninstalling a plugin, the updates on offer (none without a catalogue). They
// run inside the command entry; what reads or deletes plugin folders (the
// deletion, the reload) runs on the worker pool, which answers. Each reads its
// parameters in order, the first failure rejecting the call, and answers
// exactly once.
namespace ky::app::commands {

void plugin_list(Call& call);
void plugin_remove_folder(Call& call);
void plugin_pending_updates(Call& call);

// The registered plugin host, or "plugins are not available".
Result<std::shared_ptr<plugins::PluginHost>> plugin_host(Call const& call);

// Reloads every plugin, then has the UI thread bring the plugin windows, their
// widgets and the dock in step with the new list as a fresh start would.
void reload_plugins(AppHandle app, plugins::PluginHost& host);

// A pending opening of the dock gives up: the plugin it was for may be gone.
void cancel_dock_openings(AppHandle app);

// Runs `work` on the pool, then reloads the plugins of the host it gives and
// answers the call from there with the list, in its declared key order. A
// failure of `work` rejects the call with its text, after reloading the
// registered host when there is one (the work may have failed part way).
void reload_on_pool(Call& call, std::function<Result<std::shared_ptr<plugins::PluginHost>>()> work);

}
