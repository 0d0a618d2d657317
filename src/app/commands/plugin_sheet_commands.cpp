/*
 * Hands a plugin that holds "events:stats" the kept character sheets as JSON, answering before the
 * command returns. The caller is resolved first, then the host and the permission are checked, and
 * the sheet store is read last.
 */
#include "app/commands/plugin_sheet_commands.h"

#include "app/commands/arguments.h"
#include "base/clock.h"
#include "character_sheets/sheet_json.h"
#include "character_sheets/sheet_store.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"

namespace ky::app::commands {

void plugin_character_sheets(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        auto plugin = KY_TRY(plugins::calling_plugin(host.get(), call.label, named));
        if (!host)
            return Error("plugins are not available");
        KY_TRY_VOID(host->require_permission(plugin, "events:stats"));
        auto sheets = character_sheets::SheetStore::process_store().all();
        // One reading of the clock serves both the export and the UTC offset, so the two refer to
        // the same moment.
        auto now = static_cast<std::int64_t>(unix_time_ms());
        return character_sheets::sheets_json(sheets, now, character_sheets::ExportTables::built_in(), character_sheets::local_utc_offset(now));
    }());
}

}
