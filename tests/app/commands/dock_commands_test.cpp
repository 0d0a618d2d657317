/*
 * Calls the docking handlers with faulty arguments, unsuitable callers or no application state,
 * and checks the exact refusal. Each case gets a fresh harness and, if it asks for one, empty
 * settings loaded from a temporary folder. Queued work is run before the outcome is read, and the
 * settings must still be empty at the end.
 */
#include "app/commands/inline_commands.h"
#include "app/commands/plugin_commands.h"

#include "config/settings.h"
#include "support/command_harness.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

TEST(DockCommands, bad_arguments_and_a_missing_program_state_are_refused_before_anything_is_written)
{
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        // False leaves the application state unregistered, so valid arguments get as far as the
        // "no app state" refusal.
        bool with_state;
        std::string error;
    } const cases[] = {
        { "docked without id", plugin_set_docked, "plugin_set_docked", { { "docked", true } }, true,
            "invalid args `id` for command `plugin_set_docked`: command plugin_set_docked missing required key id" },
        { "docked as text", plugin_set_docked, "plugin_set_docked", { { "id", "clock" }, { "docked", "yes" } }, true,
            "invalid args `docked` for command `plugin_set_docked`: invalid type: string \"yes\", expected a boolean" },
        { "an id with a capital", plugin_set_docked, "plugin_set_docked", { { "id", "Clock" }, { "docked", true } }, true, "not a plugin id" },
        { "an id with a path", plugin_set_docked, "plugin_set_docked", { { "id", "../clock" }, { "docked", false } }, true, "not a plugin id" },
        { "an id of 41 characters", plugin_set_docked, "plugin_set_docked", { { "id", std::string(41, 'a') }, { "docked", false } }, true,
            "not a plugin id" },
        { "no program state", plugin_set_docked, "plugin_set_docked", { { "id", "clock" }, { "docked", true } }, false, "no app state" },
        { "the dock button with nothing docked", dock_toggle, "dock_toggle", json::object(), true, "no plugin is in the dock" },
        { "folding a plugin window", dock_fold, "dock_fold", { { "height", 30 } }, true, "not the dock" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommandHarness harness;
        test::TempDir folder;
        test::ManualExecutor saves;
        if (c.with_state)
            harness.manage_state()->settings = config::Settings::load(folder.path(), saves, std::nullopt);
        auto outcome = std::make_shared<test::CommandOutcome>();
        // Every case calls from a plugin's window, which is why the otherwise valid dock_fold is
        // refused as "not the dock".
        auto call = harness.call(c.command, c.args, outcome, "plugin-clock");
        c.handler(call);
        // Lets an answer that was handed to the runtime arrive before the error is compared.
        harness.runtime.run_ready();
        EXPECT_EQ(outcome->error(), c.error);
        // The case without a state has no settings to look at, so the check is skipped there.
        if (auto state = harness.shell.state().get<AppState>(); state && state->settings)
            EXPECT_EQ(state->settings->all().size(), 0U) << "nothing written";
    }
}

}
}
