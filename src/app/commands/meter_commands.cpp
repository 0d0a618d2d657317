/*
 * Switches the meter on or off for the pages and reports what the window detector sees of the
 * game. The report takes its desktop as a parameter, so it can be asked of one other than the
 * system's.
 */
#include "app/commands/meter_commands.h"

#include "app/commands/arguments.h"
#include "windows/meter_visibility.h"

namespace ky::app::commands {

void set_meter_shown(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool shown = KY_TRY(argument<bool>(call, "shown"));
        // A call without toggle counts as a plain switch, so shown = false then turns even a
        // hidden meter off.
        bool toggle = KY_TRY(optional_argument<bool>(call, "toggle")).value_or(false);
        // The button showed the meter as on, but the user cannot see it: bring
        // it back rather than switching it off.
        if (!shown && toggle && windows::hidden_meter_window(call.app)) {
            windows::show_meter_window(call.app);
            // Tells the pages the meter is on, since the one that sent shown = false would
            // otherwise expect it off. The early return skips apply_meter_shown, leaving the
            // switch as it was.
            call.app.shell.emit("meter-shown", true);
            return nullptr;
        }
        windows::apply_meter_shown(call.app, shown);
        return nullptr;
    }());
}

void meter_shown(Call& call) { answer(call, nlohmann::json(windows::meter_wanted(call.app))); }

nlohmann::json auto_hide_report(window_detector::Desktop& desktop)
{
    bool in_front = window_detector::is_game_in_front(desktop);
    auto title = window_detector::find_game_window_title(desktop);
    return {
        { "aion2_foreground", in_front },
        { "aion2_title", title ? nlohmann::json(*title) : nlohmann::json(nullptr) },
    };
}

void test_auto_hide(Call& call) { answer(call, auto_hide_report(window_detector::system_desktop())); }

}
