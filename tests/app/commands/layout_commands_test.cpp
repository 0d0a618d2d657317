/*
 * Drives the layout editing commands through the command entry, each call carrying the label of
 * the window it comes from, and checks the answer together with what changed: stored settings,
 * lock, editing state, windows, events and log lines. The fixture opens a meter window and runs
 * ready work after each call, so the effects are there when the test looks. Settings are kept as
 * text and read back through `layout_options`, so both the raw text and the reply are checked. One
 * test uses a bare harness to fix the answers given without an app state.
 */
#include "app/commands/layout_commands.h"

#include "app/commands/command_table.h"
#include "support/layout_world.h"
#include "support/log_capture.h"
#include "windows/layout_editing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::app::commands {
namespace {

using json = nlohmann::json;
using logging::Level;

class LayoutCommands : public ::testing::Test {
protected:
    // The position 300, 400 is where the cancel test expects the window to return to.
    LayoutCommands() { world.open("main", { 300, 400, 400, 300 }); }

    // One call through the command entry, as a page makes it, run to its answer.
    std::shared_ptr<test::CommandOutcome> run(std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = world.harness.shell_call(name, std::move(args), outcome, label);
        EXPECT_EQ(command_handler(world.app())(call), shell::Handled::Yes);
        // Runs queued work before the outcome is read; a command that answers from such work would
        // otherwise look unanswered.
        world.harness.runtime.run_ready();
        return outcome;
    }
    std::optional<std::string> setting(std::string const& key) { return world.state->settings->get(key); }

    // Declared before `world`, so capturing starts before the world is built and ends after it is
    // torn down.
    test::LogCapture log;
    test::LayoutWorld world;
};

TEST_F(LayoutCommands, the_bar_commands_refuse_other_windows_and_change_nothing)
{
    struct Command {
        char const* name;
        json args;
    };
    // The arguments are valid ones, so the refusal below comes from the calling label and not from
    // an argument check.
    Command const commands[] = {
        { "layout_edit_start", json::object() },
        { "layout_set_options", { { "snap", false }, { "grid", 8 } } },
        { "layout_lock_all", { { "locked", true } } },
        { "layout_all_locked", json::object() },
        { "layout_edit_stop", { { "keep", false } } },
    };
    for (char const* label : { "history", "details", "damage-numbers", "details-3" }) {
        for (auto const& command : commands) {
            SCOPED_TRACE(std::string(command.name) + " from " + label);
            auto outcome = run(command.name, command.args, label);
            EXPECT_EQ(outcome->error(), "not from this window");
        }
    }
    // Checked after twenty calls on one world, four labels by five commands, so a value stored by
    // one of them would show here. An absent key is also told apart from a stored default.
    EXPECT_EQ(setting("dpsMeter.layoutSnap"), std::nullopt);
    EXPECT_EQ(setting("dpsMeter.layoutGrid"), std::nullopt);
    EXPECT_FALSE(world.lock->locked());
    EXPECT_FALSE(world.state->desk.layout_editing());
    EXPECT_FALSE(world.shell().window_exists(windows::LAYOUT_BAR));
    EXPECT_TRUE(world.sent("layout-editing").empty());
}

TEST_F(LayoutCommands, the_editor_windows_may_call_them)
{
    for (char const* label : { "main", "settings", "layout-bar" }) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(run("layout_all_locked", json::object(), label)->succeeded());
    }
    // The dock may start editing; the bar's own commands are no plugin's.
    EXPECT_EQ(run("layout_all_locked", json::object(), "plugins-dock")->error(), "layout_all_locked isn't available to plugin windows");
    EXPECT_TRUE(run("layout_edit_start", json::object(), "plugins-dock")->succeeded());
    EXPECT_TRUE(world.state->desk.layout_editing());
    EXPECT_EQ(run("layout_options", json::object(), "damage-numbers")->value(), (json { { "snap", true }, { "grid", 0 }, { "language", "tr" } }))
        << "the options answer every window";
}

TEST_F(LayoutCommands, set_options_stores_snap_and_a_grid_of_at_most_200)
{
    auto stored = run("layout_set_options", { { "snap", false }, { "grid", 500 } }, "layout-bar");
    EXPECT_EQ(stored->value(), json());
    EXPECT_EQ(setting("dpsMeter.layoutSnap"), "false");
    // The limit is applied before storing: 500 becomes the text `200`, as does 1000 below.
    EXPECT_EQ(setting("dpsMeter.layoutGrid"), "200");
    world.state->settings->set("dpsMeter.language", "de");
    EXPECT_EQ(run("layout_options")->value(), (json { { "snap", false }, { "grid", 200 }, { "language", "de" } }));

    EXPECT_TRUE(run("layout_set_options", { { "snap", true }, { "grid", 1000 } })->succeeded());
    EXPECT_EQ(setting("dpsMeter.layoutSnap"), "true");
    EXPECT_EQ(setting("dpsMeter.layoutGrid"), "200");
}

TEST_F(LayoutCommands, a_grid_that_is_no_unsigned_json_integer_is_refused_and_stores_nothing)
{
    // `8.0` is refused because the JSON value is a float even without a fraction. 4294967296 is
    // 2^32, one more than an unsigned 32-bit integer holds, and is refused rather than lowered to
    // 200 as 500 is. The null shows that the key alone is not enough.
    for (json grid : { json(8.5), json(-8), json(8.0), json("8"), json(4294967296LL), json() }) {
        SCOPED_TRACE(grid.dump());
        auto outcome = run("layout_set_options", { { "snap", false }, { "grid", grid } });
        EXPECT_TRUE(outcome->error().starts_with("invalid args `grid` for command `layout_set_options`")) << outcome->error();
    }
    // `snap` was valid in each of these calls, so its absence shows that a bad grid stops the
    // command before it stores anything.
    EXPECT_EQ(setting("dpsMeter.layoutSnap"), std::nullopt);
    EXPECT_EQ(setting("dpsMeter.layoutGrid"), std::nullopt);
}

TEST_F(LayoutCommands, the_options_read_what_the_settings_keep)
{
    struct Case {
        std::optional<std::string> snap;
        std::optional<std::string> grid;
        json reply;
    };
    // `False` leaves snap on, as only the lower-case `false` turns it off. Grid text that isn't a
    // number reads as 0, a leading plus is accepted, and the limit holds on reading too, so a
    // stored `999` answers 200.
    Case const cases[] = {
        { std::nullopt, std::nullopt, { { "snap", true }, { "grid", 0 } } },
        { "False", "abc", { { "snap", true }, { "grid", 0 } } },
        { "false", "", { { "snap", false }, { "grid", 0 } } },
        { "true", "+16", { { "snap", true }, { "grid", 16 } } },
        { "true", "999", { { "snap", true }, { "grid", 200 } } },
        { "true", "24", { { "snap", true }, { "grid", 24 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.snap.value_or("<none>") + " / " + c.grid.value_or("<none>"));
        // The cases share one world, so a key left by the case before could stand in for one that
        // this case leaves out.
        world.state->settings->clear();
        if (c.snap)
            world.state->settings->set("dpsMeter.layoutSnap", *c.snap);
        if (c.grid)
            world.state->settings->set("dpsMeter.layoutGrid", *c.grid);
        auto reply = c.reply;
        reply["language"] = "tr";
        EXPECT_EQ(run("layout_options")->value(), reply);
    }
}

TEST(LayoutCommandsWithoutState, options_are_the_defaults_and_setting_them_is_not_ready)
{
    test::CommandHarness harness;
    // Unlike the fixture's runner, this one runs no queued work, so these commands have to answer
    // within the call itself.
    auto run = [&](std::string const& name, json args) {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(name, std::move(args), outcome);
        (void)command_handler(harness.app())(call);
        return outcome;
    };
    EXPECT_EQ(run("layout_options", json::object())->value(), (json { { "snap", true }, { "grid", 0 }, { "language", "tr" } }));
    EXPECT_EQ(run("layout_set_options", { { "snap", true }, { "grid", 8 } })->error(), "not ready");
    EXPECT_EQ(run("layout_all_locked", json::object())->value(), false);
}

TEST_F(LayoutCommands, lock_all_without_plugins_locks_the_meter_and_all_are_locked)
{
    EXPECT_EQ(run("layout_all_locked")->value(), false);
    EXPECT_TRUE(run("layout_lock_all", { { "locked", true } })->succeeded());
    EXPECT_TRUE(world.lock->locked());
    EXPECT_EQ(run("layout_all_locked")->value(), true);
    EXPECT_TRUE(run("layout_lock_all", { { "locked", false } })->succeeded());
    EXPECT_EQ(run("layout_all_locked")->value(), false);
}

TEST_F(LayoutCommands, stop_while_not_editing_only_logs_who_asked)
{
    EXPECT_EQ(run("layout_edit_stop", { { "keep", true } }, "settings")->value(), json());
    EXPECT_TRUE(log.contains(Level::Debug, "Layout: Done from settings"));
    // Lines without `Layout:` may appear, but the only layout line allowed is the one naming the
    // caller. It says `Done` because `keep` is true; the cancel test below gets `Cancel`.
    for (auto const& line : log.lines())
        EXPECT_TRUE(line.find("Layout:") == std::string::npos || line.find("Layout: Done from settings") != std::string::npos) << line;
    EXPECT_TRUE(world.sent("layout-editing").empty());
}

TEST_F(LayoutCommands, start_then_cancel_puts_the_pieces_back)
{
    EXPECT_EQ(run("layout_edit_start")->value(), json());
    ASSERT_TRUE(world.state->desk.layout_editing());
    EXPECT_EQ(world.place(windows::LAYOUT_BAR), (shell::Point { 480, 24 }));
    (void)world.shell().set_physical_position("main", { 40, 50 });

    // The meter stood at 300, 400 when editing began and has since been moved to 40, 50. With
    // `keep` false the first position comes back, and the bar is closed although the call came
    // from the bar itself.
    EXPECT_EQ(run("layout_edit_stop", { { "keep", false } }, "layout-bar")->value(), json());

    EXPECT_FALSE(world.state->desk.layout_editing());
    EXPECT_EQ(world.place("main"), (shell::Point { 300, 400 }));
    EXPECT_TRUE(log.contains(Level::Debug, "Layout: Cancel from layout-bar"));
    EXPECT_TRUE(log.contains(Level::Info, "Layout: editing done (put back)"));
    EXPECT_FALSE(world.shell().window_exists(windows::LAYOUT_BAR));
}

TEST_F(LayoutCommands, stop_needs_keep)
{
    // `keep` has no default, so a caller must say whether the moved pieces stay or go back.
    auto outcome = run("layout_edit_stop", json::object());
    EXPECT_TRUE(outcome->error().starts_with("invalid args `keep` for command `layout_edit_stop`")) << outcome->error();
}

}
}
