/*
 * Checks which window each drag command moves, who may call it, and how tool resizing and its
 * finish command answer. Handlers are called directly, and the fake shell notes a move drag as
 * "move_drag" on the window it was given to. Resizing goes through a variant that takes its
 * environment, so a fake thread starter can hold, run or fail the wait. Many ignored calls still
 * answer null, so the tests look at the recorded window calls or thread names and not at the reply
 * alone.
 */
#include "app/commands/drag_commands.h"

#include "app/app_state.h"
#include "app/commands/plugin_guard.h"
#include "support/command_harness.h"
#include "support/fake_pointer.h"
#include "support/log_capture.h"
#include "support/watch_fakes.h"
#include "windows/overlay_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using nlohmann::json;

constexpr char const* STATE_MISSING = "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command";

// Fills the command's name into the one placeholder of the shared message.
std::string state_missing(std::string const& name) { return fmt::format(fmt::runtime(STATE_MISSING), name); }

// The meter, two tool windows, the layout bar and a plugin window, each with the
// calls the shell saw.
class DragCommandsTest : public ::testing::Test {
protected:
    DragCommandsTest()
    {
        // The 400 x 300 size is what the resize test expects each wait to find and set again.
        for (char const* label : { "main", "settings", "history", "layout-bar", "plugin-notes" })
            (void)harness.shell.create_window({ .label = label, .size = { 400, 300 } });
    }

    std::shared_ptr<test::CommandOutcome> run(Handler handler, std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call(name, std::move(args), outcome, label);
        // The handler runs at once on this thread, and no queued work is run before the outcome is
        // returned.
        handler(call);
        return outcome;
    }

    std::shared_ptr<test::CommandOutcome> resize(json args, std::string const& label)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call("begin_tool_resize", std::move(args), outcome, label);
        // Uses the fixture's watch world instead of a real environment, so whether a thread
        // starts, waits or fails is up to world.threads.
        begin_tool_resize_with(call, world.env());
        return outcome;
    }

    // The windows a move drag was handed to.
    std::vector<std::string> dragged()
    {
        std::vector<std::string> labels;
        for (auto const& label : harness.shell.window_labels()) {
            auto calls = harness.shell.window(label)->calls;
            // One move drag among other calls is enough here. The per-case tests below are
            // stricter and want it to be the only call.
            if (std::find(calls.begin(), calls.end(), "move_drag") != calls.end())
                labels.push_back(label);
        }
        return labels;
    }

    std::shared_ptr<windows::OverlayLockState> make_lock()
    {
        // The watcher starts successfully without doing anything and pausing has no effect, so
        // only the locked flag matters to the drag tests.
        return std::make_shared<windows::OverlayLockState>(pointer, windows::OverlayLockState::Watcher { .start = [](auto) -> Result<void> { return {}; }, .pause = [] {} });
    }

    test::LogCapture log;
    test::CommandHarness harness;
    test::FakePointer pointer;
    test::WatchWorld world;
};

TEST_F(DragCommandsTest, start_drag_moves_the_meter_unless_it_is_locked)
{
    struct Case {
        char const* name;
        bool managed;
        bool with_lock;
        bool locked;
        char const* caller;
        // Empty when no window may move. The command answers null in that case too.
        std::vector<std::string> moved;
    } const cases[] = {
        { "unlocked, from the meter", true, true, false, "main", { "main" } },
        { "unlocked, from a tool window: still the meter", true, true, false, "settings", { "main" } },
        { "no lock state yet", true, false, false, "main", { "main" } },
        { "locked", true, true, true, "main", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each case, so a drag recorded earlier cannot be counted again.
        test::CommandHarness local;
        for (char const* label : { "main", "settings" })
            (void)local.shell.create_window({ .label = label });
        auto state = local.manage_state();
        // Otherwise overlay_lock stays unset, and the drag has to treat that as unlocked.
        if (c.with_lock) {
            state->overlay_lock = make_lock();
            state->overlay_lock->exchange_locked(c.locked);
        }
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = local.call("start_drag", json::object(), outcome, c.caller);
        start_drag(call);
        EXPECT_EQ(outcome->value(), json(nullptr));
        std::vector<std::string> moved;
        for (char const* label : { "main", "settings" }) {
            // Compares the complete call list: exactly one move drag and nothing else done to the
            // window.
            if (local.shell.window(label)->calls == std::vector<std::string> { "move_drag" })
                moved.push_back(label);
        }
        EXPECT_EQ(moved, c.moved);
    }
}

TEST_F(DragCommandsTest, start_drag_needs_the_application_state_and_a_meter)
{
    // Has to come before manage_state, while the state is still unregistered. The meter exists at
    // this point, so only the state can be the cause.
    EXPECT_EQ(run(&start_drag, "start_drag")->error(), state_missing("start_drag"));
    EXPECT_TRUE(dragged().empty());

    harness.manage_state();
    // With the state now in place, removing the meter leaves the drag without a target, and that
    // is answered with null and not an error.
    ASSERT_TRUE(harness.shell.destroy("main"));
    EXPECT_EQ(run(&start_drag, "start_drag")->value(), json(nullptr)) << "no meter, nothing to move";
    EXPECT_TRUE(dragged().empty());
}

TEST_F(DragCommandsTest, tool_and_layout_bar_drags_move_only_their_own_callers)
{
    struct Case {
        Handler handler;
        char const* name;
        char const* caller;
        // Expected movers. The caller "gone" has no window at all and is still answered null, and
        // "layout-bar2" does have one, so a match on the start of the label would be caught.
        std::vector<std::string> moved;
    } const cases[] = {
        { &start_tool_drag, "start_tool_drag", "settings", { "settings" } },
        { &start_tool_drag, "start_tool_drag", "plugin-notes", { "plugin-notes" } },
        { &start_tool_drag, "start_tool_drag", "main", {} },
        { &start_tool_drag, "start_tool_drag", "gone", {} },
        { &layout_bar_drag, "layout_bar_drag", "layout-bar", { "layout-bar" } },
        { &layout_bar_drag, "layout_bar_drag", "main", {} },
        { &layout_bar_drag, "layout_bar_drag", "settings", {} },
        { &layout_bar_drag, "layout_bar_drag", "layout-bar2", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.caller);
        test::CommandHarness local;
        // All the possible callers but "gone" exist in every case, so a drag that went to the
        // wrong window would show up in the list.
        for (char const* label : { "main", "settings", "layout-bar", "plugin-notes", "layout-bar2" })
            (void)local.shell.create_window({ .label = label });
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = local.call(c.name, json::object(), outcome, c.caller);
        c.handler(call);
        EXPECT_EQ(outcome->value(), json(nullptr));
        std::vector<std::string> moved;
        for (auto const& label : local.shell.window_labels()) {
            if (local.shell.window(label)->calls == std::vector<std::string> { "move_drag" })
                moved.push_back(label);
        }
        EXPECT_EQ(moved, c.moved);
    }
}

TEST_F(DragCommandsTest, of_the_drags_only_the_tool_drag_is_open_to_plugin_windows)
{
    // This asks the guard itself. The handlers are called directly elsewhere in these tests, so a
    // handler's own caller check would not show what the guard lets through.
    EXPECT_TRUE(allowed_for_plugin_window("plugin-notes", "start_tool_drag"));
    EXPECT_FALSE(allowed_for_plugin_window("plugin-notes", "start_drag"));
    EXPECT_FALSE(allowed_for_plugin_window("plugins-dock", "layout_bar_drag"));
    EXPECT_FALSE(allowed_for_plugin_window("plugin-notes", "begin_tool_resize"));
}

TEST_F(DragCommandsTest, begin_tool_resize_checks_its_sizes_and_waits_only_for_tool_windows)
{
    // The name is the camel-case argument key that the page sends, and the message repeats it.
    std::string const missing_height = "invalid args `minHeight` for command `begin_tool_resize`: command begin_tool_resize missing required key minHeight";
    struct Case {
        char const* name;
        json args;
        char const* caller;
        std::string error; // empty: answered null
        // Names of the threads asked for. An empty list shows that the call was refused or ignored
        // before any wait began.
        std::vector<std::string> threads;
    } const cases[] = {
        { "from a tool window", { { "minWidth", 360 }, { "minHeight", 240.5 } }, "settings", "", { "tool-resize" } },
        { "from the meter", { { "minWidth", 360 }, { "minHeight", 240 } }, "main", "", {} },
        { "without minHeight", { { "minWidth", 360 } }, "settings", missing_height, {} },
        { "with minHeight null", { { "minWidth", 360 }, { "minHeight", nullptr } }, "settings", "invalid args `minHeight` for command `begin_tool_resize`: invalid type: null, expected f64", {} },
        { "minWidth not a number", { { "minWidth", "360" }, { "minHeight", 240 } }, "history", "invalid args `minWidth` for command `begin_tool_resize`: invalid type: string \"360\", expected f64", {} },
        { "no arguments at all", nullptr, "settings", "invalid args `minWidth` for command `begin_tool_resize`: command begin_tool_resize missing required key minWidth", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is shared by all the cases, so names left from the one before would spoil the
        // comparison.
        world.threads.names.clear();
        // Held keeps a wait from running, because only the request to start it matters here.
        world.threads.mode = test::FakeThreads::Mode::Held;
        auto outcome = resize(c.args, c.caller);
        if (c.error.empty())
            EXPECT_EQ(outcome->value(), json(nullptr));
        else
            EXPECT_EQ(outcome->error(), c.error);
        // A call from the meter answers null like one from a tool window, so this list is what
        // tells them apart.
        EXPECT_EQ(world.threads.names, c.threads);
    }
}

TEST_F(DragCommandsTest, begin_tool_resize_starts_a_wait_per_call_and_survives_a_thread_that_cannot_start)
{
    world.threads.mode = test::FakeThreads::Mode::Held;
    json const sizes { { "minWidth", 360 }, { "minHeight", 240 } };
    EXPECT_EQ(resize(sizes, "settings")->value(), json(nullptr));
    // A second call while the first wait is still held is not merged with it: two waits are
    // pending.
    EXPECT_EQ(resize(sizes, "settings")->value(), json(nullptr));
    EXPECT_EQ(world.threads.held.size(), 2u);
    world.threads.run_held();
    // Both waits set the size the window already has. 400 x 300 is above the minimum of 360 x 240,
    // so neither side is raised.
    EXPECT_EQ(harness.shell.window("settings")->calls, (std::vector<std::string> { "set_size 400x300", "set_size 400x300" })) << "each keeps the size it finds";

    // From here on no thread can start. The caller still gets null, and the failure shows only as
    // a warning.
    world.threads.mode = test::FakeThreads::Mode::Failing;
    EXPECT_EQ(resize(sizes, "history")->value(), json(nullptr));
    // The capture covers the whole test, so this also proves that the two earlier calls gave no
    // warning.
    EXPECT_EQ(log.messages(logging::Level::Warn), std::vector<std::string> { "The tool-resize thread for the window history could not start (failed to spawn thread); skipped" });
}

TEST_F(DragCommandsTest, finish_window_resize_answers_true_for_either_cancel)
{
    // The command refuses without a registered state, so this has to come before the cases.
    harness.manage_state();
    struct Case {
        char const* name;
        json args;
        std::string error; // empty: answered true
    } const cases[] = {
        { "cancel true", { { "cancel", true } }, "" },
        { "cancel false", { { "cancel", false } }, "" },
        { "without cancel", json::object(), "invalid args `cancel` for command `finish_window_resize`: command finish_window_resize missing required key cancel" },
        { "cancel not a flag", { { "cancel", 1 } }, "invalid args `cancel` for command `finish_window_resize`: invalid type: integer `1`, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(&finish_window_resize, "finish_window_resize", c.args, "settings");
        if (c.error.empty())
            EXPECT_EQ(outcome->value(), json(true));
        else
            EXPECT_EQ(outcome->error(), c.error);
    }
    // Checked after all the cases: neither a finish, a cancel nor a refused call touched the
    // window that sent it.
    EXPECT_TRUE(harness.shell.window("settings")->calls.empty());
}

TEST_F(DragCommandsTest, finish_window_resize_needs_the_application_state)
{
    // The argument is valid, so the missing state is the only reason left for a refusal.
    EXPECT_EQ(run(&finish_window_resize, "finish_window_resize", { { "cancel", true } })->error(), state_missing("finish_window_resize"));
}

}
}
