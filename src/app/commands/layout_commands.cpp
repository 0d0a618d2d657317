/*
 * Reads and changes the layout options, the shared widget lock and the editing session for the
 * layout bar. Options travel through the settings store as text, while locking and finishing are
 * passed to the windows module. A command that changes something first reads its arguments, then
 * checks the calling window, and acts last, so a refused call changes nothing.
 */
#include "app/commands/layout_commands.h"

#include "app/commands/arguments.h"
#include "config/settings_keys.h"
#include "layout/options.h"
#include "logging/log.h"
#include "windows/layout_editing.h"

#include <cstdint>

namespace ky::app::commands {

void layout_options(Call& call)
{
    auto options = windows::read_layout_options(call.app);
    // Used when there is no state, no settings store or no stored language, so the reply has a
    // language in each of these cases.
    std::string language = "tr";
    if (auto state = call.app.state(); state && state->settings)
        language = state->settings->get(settings_keys::LANGUAGE).value_or(language);
    answer(call, nlohmann::json { { "snap", options.snap }, { "grid", options.grid }, { "language", language } });
}

void layout_set_options(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const snap = KY_TRY(argument<bool>(call, "snap"));
        auto const grid = KY_TRY(argument<std::uint32_t>(call, "grid"));
        KY_TRY_VOID(windows::check_bar_caller(call.label));
        auto state = call.app.state();
        // Tested before the first write, so snap and grid are either both set or both left alone.
        if (!state || !state->settings)
            return Error("not ready");
        state->settings->set(settings_keys::LAYOUT_SNAP, layout::snap_text(snap));
        state->settings->set(settings_keys::LAYOUT_GRID, layout::grid_text(grid));
        // A default-constructed json is null, which is the reply to a successful change.
        return nlohmann::json();
    }());
}

void layout_lock_all(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const locked = KY_TRY(argument<bool>(call, "locked"));
        KY_TRY_VOID(windows::check_bar_caller(call.label));
        windows::lock_all(call.app, locked);
        return nlohmann::json();
    }());
}

void layout_all_locked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        KY_TRY_VOID(windows::check_bar_caller(call.label));
        return windows::all_locked(call.app);
    }());
}

void layout_edit_stop(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const keep = KY_TRY(argument<bool>(call, "keep"));
        KY_TRY_VOID(windows::check_bar_caller(call.label));
        KY_DEBUG("Layout: {} from {}", keep ? "Done" : "Cancel", call.label);
        windows::finish_layout_editing(call.app, keep);
        return nlohmann::json();
    }());
}

}
