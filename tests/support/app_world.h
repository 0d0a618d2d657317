#pragma once

#include "app/app_state.h"
#include "support/command_harness.h"
#include "support/manual_executor.h"
#include "support/meter_fixture.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::test {

// A registered application state over a meter world: the world's store, game
// tables and ping tracker, a live calculator on them, and settings kept in a
// temporary folder whose saves wait in `saves`. Commands run through the
// harness's fake shell, manual runtime and inline pool.
struct AppWorld {
    AppWorld()
    {
        state->app_data_dir = folder.path();
        state->storage = world.store;
        state->ping = world.ping_tracker;
        state->skill_names = world.skill_names;
        state->npc_table = world.npc_table;
        state->settings = config::Settings::load(folder.path(), saves, std::nullopt);
        state->calculator = std::make_unique<combat::DpsCalculator>(world.store, world.skill_names, world.npc_table, world.ping_tracker);
        state->shown_target = state->calculator->shown_target();
        (void)harness.shell.state().manage(state); // the first and only registration
    }

    // Runs the handler on a call of `name` from the main window and answers what
    // the call was answered with (nothing yet when the handler left it to a job).
    template<typename Handler>
    std::shared_ptr<CommandOutcome> run(Handler handler, std::string const& name, nlohmann::json args = nlohmann::json::object())
    {
        auto outcome = std::make_shared<CommandOutcome>();
        auto call = harness.call(name, std::move(args), outcome);
        handler(call);
        return outcome;
    }

    TempDir folder;
    ManualExecutor saves;
    MeterWorld world;
    CommandHarness harness;
    std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
};

}
