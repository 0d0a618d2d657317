#include "app/quit.h"

#include "app/app_state.h"
#include "app/not_built.h"
#include "logging/log.h"

namespace ky::app {

void save_queued_fights(AppHandle app)
{
    if (!app.state())
        return;
    // TODO: take the finished-fight queue under the history write lock and save
    // it once the fight history exists.
    not_built_yet("Saving the queued fights");
}

void take_current_fight(AppHandle app)
{
    auto state = app.state();
    if (!state || !state->storage || state->storage->generation() == 0)
        return;
    // TODO: build the boss fights' records with the final flag and save them
    // once the fight records and the fight history exist.
    not_built_yet("Taking the current fight");
    KY_WARN("The fights of this session are not saved: the fight history is not built yet");
}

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
    take_current_fight(app);
    save_final_settings(app);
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
