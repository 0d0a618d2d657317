#include "windows/layout_drag_wait.h"
#include "windows/tool_resize_wait.h"

#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/watch_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;

TEST(ToolResizeWait, waits_for_the_button_then_sets_the_size_the_window_has)
{
    struct Case {
        char const* name;
        std::optional<std::chrono::milliseconds> released_at; // never while the watch lasts
        std::chrono::milliseconds ends_at;
    };
    Case const cases[] = {
        { "the button was already up", 0ms, 150ms },
        { "released after 2 s", 2000ms, 2000ms },
        { "held for more than 60 s ends the wait anyway", std::nullopt, 60'150ms },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        test::WatchWorld world;
        ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "settings", .size = { 700, 800 } }));
        world.desk.button_held = c.released_at != 0ms;
        world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
            if (c.released_at == elapsed)
                world.desk.button_held = false;
        };

        start_tool_resize_wait(shell, "settings", world.env());

        EXPECT_EQ(world.threads.names, std::vector<std::string> { "tool-resize" });
        EXPECT_EQ(world.clock.elapsed(), c.ends_at);
        EXPECT_EQ(shell.window("settings")->calls, std::vector<std::string> { "set_size 700x800" });
    }
}

TEST(ToolResizeWait, a_window_closed_during_the_wait_is_left_alone)
{
    shell::FakeShell shell;
    test::WatchWorld world;
    ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "history" }));
    world.desk.button_held = true;
    world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
        if (elapsed == 1000ms) {
            ASSERT_TRUE(shell.destroy("history"));
            world.desk.button_held = false;
        }
    };

    start_tool_resize_wait(shell, "history", world.env());

    EXPECT_FALSE(shell.window_exists("history"));
}

TEST(ToolResizeWait, a_thread_that_cannot_start_is_logged_and_skipped)
{
    shell::FakeShell shell;
    test::WatchWorld world;
    ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "settings" }));
    world.threads.mode = test::FakeThreads::Mode::Failing;
    test::LogCapture log;

    start_tool_resize_wait(shell, "settings", world.env());

    EXPECT_EQ(log.messages(logging::Level::Warn),
        std::vector<std::string> { "The tool-resize thread for the window settings could not start (failed to spawn thread); skipped" });
    EXPECT_TRUE(shell.window("settings")->calls.empty());
}

TEST(LayoutDragWait, waits_for_the_release_frees_the_label_and_snaps_only_while_editing)
{
    struct Case {
        char const* name;
        std::optional<std::chrono::milliseconds> released_at;
        bool editing;
        std::chrono::milliseconds ends_at;
        bool snapped;
    };
    Case const cases[] = {
        { "released after 1 s while editing snaps", 1000ms, true, 1000ms, true },
        { "released after editing ended does not snap", 1000ms, false, 1000ms, false },
        { "held for 120 s ends the wait even with the button down", std::nullopt, true, 120'000ms, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedLabels labels;
        shell::FakeShell shell;
        test::WatchWorld world;
        ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "damage-numbers" }));
        world.desk.button_held = true;
        world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
            if (c.released_at == elapsed)
                world.desk.button_held = false;
        };
        std::vector<std::string> snapped;
        bool label_free_at_snap = false;
        LayoutDragEnd end {
            .editing = [&] { return c.editing; },
            .snap =
                [&](std::string const& label) {
                    snapped.push_back(label);
                    label_free_at_snap = !labels.contains(label);
                },
        };

        EXPECT_EQ(spawn_drag_watcher(shell, "damage-numbers", end, labels, world.env()), WatchStart::Started);

        EXPECT_EQ(world.threads.names, std::vector<std::string> { "layout-drag" });
        EXPECT_EQ(world.clock.elapsed(), c.ends_at);
        EXPECT_FALSE(labels.contains("damage-numbers"));
        EXPECT_EQ(snapped.size(), c.snapped ? 1u : 0u);
        if (c.snapped)
            EXPECT_TRUE(label_free_at_snap) << "the label leaves the set before the snap";
    }
}

TEST(LayoutDragWait, one_wait_per_label_and_a_failed_start_leaves_no_label)
{
    WatchedLabels labels;
    shell::FakeShell shell;
    test::WatchWorld world;
    ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "fp-pin" }));
    world.threads.mode = test::FakeThreads::Mode::Held;

    EXPECT_EQ(spawn_drag_watcher(shell, "fp-pin", {}, labels, world.env()), WatchStart::Started);
    EXPECT_EQ(spawn_drag_watcher(shell, "fp-pin", {}, labels, world.env()), WatchStart::AlreadyWatched);
    world.threads.run_held();
    EXPECT_FALSE(labels.contains("fp-pin"));

    world.threads.mode = test::FakeThreads::Mode::Failing;
    test::LogCapture log;
    EXPECT_EQ(spawn_drag_watcher(shell, "fp-pin", {}, labels, world.env()), WatchStart::NotStarted);
    EXPECT_FALSE(labels.contains("fp-pin"));
    EXPECT_EQ(log.messages(logging::Level::Warn).size(), 1u);
}

TEST(LayoutDragWait, a_window_gone_before_the_wait_began_only_frees_its_label)
{
    WatchedLabels labels;
    shell::FakeShell shell;
    test::WatchWorld world;
    bool snapped = false;

    EXPECT_EQ(spawn_drag_watcher(shell, "layout-bar", { .editing = [] { return true; }, .snap = [&](std::string const&) { snapped = true; } }, labels, world.env()),
        WatchStart::Started);

    EXPECT_FALSE(labels.contains("layout-bar"));
    EXPECT_FALSE(snapped);
    EXPECT_EQ(world.desk.probes_opened, 0);
}

}
}
