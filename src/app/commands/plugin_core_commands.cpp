/*
 * Both commands run a lambda on the spot and hand its Result to answer(), so an early return from
 * any step settles the call. One checks a theme, keeps its text in the settings and broadcasts the
 * colours; the other works out which plugin is calling, checks its permission and returns the kept
 * sheets as JSON.
 */
#include "app/commands/plugin_core_commands.h"

#include "app/commands/arguments.h"
#include "base/clock.h"
#include "character_sheets/sheet_json.h"
#include "character_sheets/sheet_store.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "plugins/dock_members.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_theme.h"
#include "windows/plugin_seam.h"

namespace ky::app::commands {

void set_plugin_theme(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto argument_value = KY_TRY(argument<nlohmann::json>(call, "theme"));
        auto theme = plugins::theme_json(argument_value);
        if (!theme)
            return Error("not a theme");
        auto state = call.app.state();
        if (!state || !state->settings)
            return Error("not ready");
        // The kept text is compared, not the colours, so a theme kept in
        // another form is rewritten once in the one form.
        std::string text = plugins::theme_text(*theme);
        // An unchanged theme still answers null, but skips both the write and the broadcast.
        if (state->settings->get(settings_keys::PLUGIN_THEME) == text)
            return nullptr;
        state->settings->set(settings_keys::PLUGIN_THEME, text);
        windows::plugin_seam().broadcast("theme", plugins::to_json(*theme));
        return nullptr;
    }());
}

void plugin_character_sheets(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        // The host may be null here. It is still passed on to name the caller, so a failure there
        // is reported ahead of the missing host; the check below must come before host is
        // dereferenced.
        auto plugin = KY_TRY(plugins::calling_plugin(host.get(), call.label, named));
        if (!host)
            return Error("plugins are not available");
        KY_TRY_VOID(host->require_permission(plugin, "events:stats"));
        auto sheets = character_sheets::SheetStore::process_store().all();
        // One reading of the clock serves both the sheets and the UTC offset, so the two agree on
        // the moment.
        auto now = static_cast<std::int64_t>(unix_time_ms());
        return character_sheets::sheets_json(sheets, now, character_sheets::ExportTables::built_in(), character_sheets::local_utc_offset(now));
    }());
}

}
