#pragma once

#include "app/app_handle.h"
#include "app/app_state.h"
#include "config/settings.h"
#include "support/fake_shell.h"
#include "support/loop_fakes.h"
#include "support/manual_executor.h"
#include "support/meter_fixture.h"
#include "support/temp_dir.h"
#include "support/watch_fakes.h"

#include <memory>

namespace ky::test {

// An application for the core's loops and hooks: a recording shell, a runtime
// and a pool that run only when the test says so, and an application state over
// a meter world and a settings store in a fresh folder.
inline windows::WatchEnv held_watchers(WatchWorld& world)
{
    world.threads.mode = FakeThreads::Mode::Held;
    return world.env();
}

struct LoopApp {
    TempDir folder;
    shell::FakeShell shell;
    FakeRuntime runtime;
    ManualPool pool;
    ManualExecutor saves; // background settings saves wait here; flushes write at once
    MeterWorld world;
    std::shared_ptr<app::AppState> state;
    // Window watcher threads are kept, not run, until the test runs them.
    WatchWorld watch;
    windows::WatchEnv watchers = held_watchers(watch);

    app::AppHandle handle() { return app::AppHandle { shell, runtime, pool, &watchers }; }

    // Builds the state and registers it with the shell.
    app::AppState& register_state()
    {
        state = std::make_shared<app::AppState>();
        state->app_data_dir = folder.path();
        state->storage = world.store;
        state->ping = world.ping_tracker;
        state->settings = config::Settings::load(folder.path(), saves, std::nullopt);
        state->skill_names = world.skill_names;
        state->npc_table = world.npc_table;
        state->capture_suspended = std::make_shared<std::atomic<bool>>(false);
        state->calculator = std::make_unique<combat::DpsCalculator>(world.store, world.skill_names, world.npc_table, world.ping_tracker);
        state->shown_target = state->calculator->shown_target();
        shell.state().manage(state);
        return *state;
    }
};

}
