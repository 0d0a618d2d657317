/*
 * Lists and changes the key choices for hotkeys that plugins declare. The choices live as one JSON
 * text in the settings; a change rewrites that text, then syncs the registered hotkeys, then
 * builds the rows for the answer. That order matters, since the sync and the rows should see the
 * new choices.
 */
#include "app/commands/plugin_hotkey_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/plugin_list_commands.h"
#include "app/plugin_host_seam.h"
#include "config/settings.h"
#include "plugins/delivery/plugin_hotkeys.h"

namespace ky::app::commands {

namespace {

namespace keys = plugins::hotkeys;

// The settings of the application state; none counts as no state.
config::Settings* settings_of(Call const& call)
{
    auto state = call.app.state();
    return state ? state->settings.get() : nullptr;
}

Result<nlohmann::json> rows(Call const& call)
{
    auto host = plugin_host(call);
    if (!host)
        return host.error();
    if (!settings_of(call))
        return Error("no app state");
    return keys::rows_of(**host);
}

Result<nlohmann::json> set_one(Call const& call)
{
    auto plugin = argument<std::string>(call, "plugin");
    if (!plugin)
        return plugin.error();
    auto id = argument<std::string>(call, "id");
    if (!id)
        return id.error();
    auto key = optional_argument<std::string>(call, "key");
    if (!key)
        return key.error();
    auto host = plugin_host(call);
    if (!host)
        return host.error();
    // Checked before the settings are touched, so no choice is stored for a hotkey the plugin does
    // not declare.
    if (!keys::declares(**host, *plugin, *id))
        return Error("no such plugin hotkey");
    auto* settings = settings_of(call);
    if (!settings)
        return Error("no app state");
    auto choices = keys::read_choices(settings->get(keys::CHOICES_KEY));
    // The change is made on a parsed copy. A fault returns before the write below, leaving the
    // stored choices and the registered hotkeys as they were.
    if (auto fault = keys::set_binding(choices, *plugin, *id, *key))
        return Error(*fault);
    settings->set(keys::CHOICES_KEY, keys::choices_text(choices));
    sync_plugin_hotkeys(call.app);
    return rows(call);
}

Result<nlohmann::json> reset(Call const& call)
{
    auto* settings = settings_of(call);
    if (!settings)
        return Error("no app state");
    // Dropping the choices needs only the settings. The host is looked up afterwards in rows(), so
    // without one the call is rejected although the choices are already cleared.
    settings->set(keys::CHOICES_KEY, "{}");
    sync_plugin_hotkeys(call.app);
    return rows(call);
}

}

void plugin_hotkeys(Call& call) { answer(call, rows(call)); }

void plugin_hotkey_set(Call& call) { answer(call, set_one(call)); }

void plugin_hotkeys_reset(Call& call) { answer(call, reset(call)); }

}
