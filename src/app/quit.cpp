#include "app/quit.h"

#include "app/app_state.h"
#include "app/fight_saving.h"
#include "app/startup_threads.h"
#include "logging/log.h"
#include "windows/window_place_recording.h"

#include <mutex>
#include <utility>

namespace ky::app {

void save_final_settings(AppHandle app)
{
    auto state = app.state();
    if (!state || !state->settings)
        return;
    if (auto flushed = state->settings->flush(); !flushed)
        KY_WARN("Could not save final settings: {}", flushed.error().message());
}

void flush_before_exit(AppHandle app)
{
    save_queued_fights(app);
    // The fight in progress last; the calculator's mutex is already released
    // when the history write lock is taken.
    if (auto entry = take_current_fight(app)) {
        if (auto state = app.state()) {
            std::lock_guard lock(state->history_write_lock);
            save_finished_fight(*state, std::move(entry->fights), entry->context);
        }
    }
    // The windows' places are otherwise written every 5 s: a window moved just
    // before the quit would come back where it was before the move.
    windows::RecordedMeterPlace recorded;
    windows::record_window_places(app, recorded);
    save_final_settings(app);
    // What the last tick of the sheets has not seen yet is kept too.
    if (auto state = app.state(); state && state->storage)
        refresh_character_sheets(*state->storage, state->app_data_dir / "character_sheets.json");
    app.shell.exit(0);
}

void settings_persistence_event(AppHandle app, shell::RunEvent event)
{
    switch (event) {
    case shell::RunEvent::ExitRequested:
    case shell::RunEvent::Exit:
        save_queued_fights(app);
        save_final_settings(app);
        return;
    }
}

}
