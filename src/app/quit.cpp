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

namespace {

void save_everything_before_exit(AppHandle app)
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
    save_final_settings(app);
    // What the last tick of the sheets has not seen yet is kept too.
    if (auto state = app.state(); state && state->storage)
        refresh_character_sheets(*state->storage, state->app_data_dir / "character_sheets.json");
}

// Ends the program once the job has run, and also when the pool drops it unrun
// (it has shut down): the quit never hangs on a save that cannot happen.
struct ExitAfterSaving {
    explicit ExitAfterSaving(AppHandle handle)
        : app(handle)
    {
    }
    ExitAfterSaving(ExitAfterSaving const&) = delete;
    ExitAfterSaving& operator=(ExitAfterSaving const&) = delete;
    ~ExitAfterSaving() { app.shell.exit(0); }
    AppHandle app;
};

}

void flush_before_exit(AppHandle app)
{
    if (auto state = app.state(); state && state->quit_begun.exchange(true))
        return;
    // Where the windows stand now: their places are otherwise written every 5 s,
    // and a window moved just before the quit would come back where it was.
    windows::RecordedMeterPlace recorded;
    windows::record_window_places(app, recorded);
    // A long fight's record and its slice take a while to build and compress:
    // the UI thread stays free meanwhile, so the windows still draw and the
    // threads that wait on it (plugin events, the watchers) go on to their end.
    auto exit = std::make_shared<ExitAfterSaving>(app);
    app.pool.spawn([exit] { save_everything_before_exit(exit->app); });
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
