/*
 * Checks the reasons for which an update check is refused before anything is fetched. Each row
 * sets up a harness that fails one condition, sends the command through the dispatcher, runs its
 * task and compares the error text. Since the texts differ, each shows which condition stopped the
 * command.
 */
#include "app/commands/update_commands.h"

#include "app/commands/command_table.h"
#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// The command as a page calls it, through the command entry and its task, in a
// program whose state has the given site and no HTTP client running.
TEST(UpdateCommands, check_for_update_refuses_before_it_fetches)
{
    // Complete enough to get past the key check, so the rows that use it reach the later refusals.
    update_check::UpdateSite const configured { "https://updates.example.org/", std::string(64, 'a') };
    struct Case {
        char const* name;
        std::optional<update_check::UpdateSite> site; // none: no application state
        json args;
        std::string expected;
    } const cases[] = {
        { "no state", std::nullopt, json::object(), "state not managed for field `state` on command `check_for_update`. You must call `.manage()` before using this command" },
        { "no key", update_check::UpdateSite { "https://updates.example.org/", "" }, json::object(), "this build has no update key" },
        { "ask of the wrong type", configured, { { "ask", 1 } }, "invalid args `ask` for command `check_for_update`: invalid type: integer `1`, expected a boolean" },
        { "no HTTP client", configured, { { "ask", nullptr } }, "the HTTP client is not running" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because a state registered for one row would spoil the one that
        // needs none.
        test::CommandHarness harness;
        if (c.site)
            harness.manage_state()->update_site = *c.site;
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call("check_for_update", c.args, outcome);
        ASSERT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
        // The answer comes from the task, so the outcome is read only after this.
        harness.runtime.run_ready();
        EXPECT_EQ(outcome->error(), c.expected);
    }
}

}
}
