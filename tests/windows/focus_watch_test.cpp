/*
 * Checks when an on-top window is dropped behind other programs after it loses the focus. The
 * chain starts with focus_loss_check, which waits on its own thread and posts a step to the UI
 * thread; focus_loss_step then either drops the window or starts a watch, and
 * spawn_focus_watch_once runs that watch, which looks at the front window pass by pass. Fake
 * shell, clock, desk and threads drive it, so no real time passes. Posted work waits for
 * run_posted, and held thread bodies wait for run_held.
 */
#include "windows/focus_watch.h"

#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/watch_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using front_window::Holder;
using shell::Stacking;

// The front passes to this holder during the sleep that brings the elapsed time to exactly this
// value. Passes are 250 ms apart, so a time that is no multiple of 250 would not be reached.
struct Change {
    std::chrono::milliseconds at;
    Holder holder;
};

struct FocusWatchFixture : ::testing::Test {
    // The labels outlive the world, whose kept thread bodies hold guards on them.
    FocusWatchLabels labels;
    shell::FakeShell shell;
    test::WatchWorld world;

    void open(std::string const& label)
    {
        // A failed ASSERT_TRUE returns from this helper only; the test is marked as failed but its
        // body runs on.
        ASSERT_TRUE(shell.create_window(shell::WindowSpec {
            .label = label, .stacking = Stacking::OnTop, .focus_on_show = shell::FocusOnShow::Leave }));
    }

    bool on_top(std::string const& label)
    {
        auto window = shell.window(label);
        // A window that no longer exists counts as not on top, so false alone does not tell a
        // dropped window from a closed one.
        return window && window->spec.stacking == Stacking::OnTop;
    }
};

TEST_F(FocusWatchFixture, follows_the_front_until_it_passes_to_another_program)
{
    struct Case {
        char const* name;
        Holder at_start;
        std::vector<Change> changes;
        std::optional<std::chrono::milliseconds> focused_at;
        std::optional<std::chrono::milliseconds> closed_at;
        // Sleeps until the watch ends: a change at 1000 ms is noticed after 1000 / 250 = 4 passes.
        int passes;
        bool on_top_after;
    };
    // Without another program in front the watch ends by itself after 7200 passes, which at 250 ms
    // each is 30 minutes, and leaves the window on top. In the focus case the window is focused at
    // 1000 ms, so the watch ends after 4 passes and the change at 2000 ms is not reached.
    Case const cases[] = {
        { "game to another program drops the window behind", Holder::Game, { { 1000ms, Holder::Other } }, {}, {}, 4, false },
        { "the meter to another program drops it", Holder::Us, { { 500ms, Holder::Other } }, {}, {}, 2, false },
        { "no front window to another program drops it", Holder::Nobody, { { 250ms, Holder::Other } }, {}, {}, 1, false },
        { "a front that starts elsewhere must first come back", Holder::Other, { { 750ms, Holder::Game }, { 1500ms, Holder::Other } }, {}, {}, 6, false },
        { "switching between the meter and the game changes nothing",
            Holder::Game,
            { { 250ms, Holder::Us }, { 500ms, Holder::Game }, { 750ms, Holder::Nobody } },
            {},
            {},
            7'200,
            true },
        { "the watched window taking the focus ends the watch untouched", Holder::Game, { { 2000ms, Holder::Other } }, 1000ms, {}, 4, true },
        { "a closed window ends the watch at the next pass", Holder::Game, {}, {}, 1250ms, 5, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Same order as in the fixture: the world is destroyed before the label set its thread
        // bodies may refer to.
        FocusWatchLabels labels;
        shell::FakeShell fresh;
        test::WatchWorld world;
        ASSERT_TRUE(fresh.create_window(shell::WindowSpec { .label = "details", .stacking = Stacking::OnTop, .focus_on_show = shell::FocusOnShow::Leave }));
        world.desk.front.holder = c.at_start;
        // The hook must be set before the spawn below: in the default thread mode the body runs
        // inside that call, and the front changes only through the watch's own sleeps.
        world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
            for (auto const& change : c.changes) {
                if (change.at == elapsed)
                    world.desk.front.holder = change.holder;
            }
            // An empty optional equals no duration, so a case without a focus or close time does
            // not enter these branches.
            if (c.focused_at == elapsed)
                ASSERT_TRUE(fresh.focus("details"));
            if (c.closed_at == elapsed)
                ASSERT_TRUE(fresh.destroy("details"));
        };

        EXPECT_EQ(spawn_focus_watch_once(fresh, "details", labels, world.env()), WatchStart::Started);
        // Runs what the watch left for the UI thread before the stacking is read.
        fresh.run_posted();

        EXPECT_EQ(world.clock.sleeps, c.passes);
        EXPECT_EQ(world.threads.names, std::vector<std::string> { "focus-watch" });
        EXPECT_FALSE(labels.contains("details")) << "the label leaves the set on every way out";
        auto window = fresh.window("details");
        // For the closed window this is false because the lookup finds nothing, not because its
        // stacking changed.
        EXPECT_EQ(window && window->spec.stacking == Stacking::OnTop, c.on_top_after);
    }
}

TEST_F(FocusWatchFixture, a_second_start_for_a_watched_label_starts_nothing)
{
    open("details");
    open("details-12");
    // Held bodies do not run yet, so both watches still own their labels when the repeated start
    // comes.
    world.threads.mode = test::FakeThreads::Mode::Held;
    auto env = world.env();

    EXPECT_EQ(spawn_focus_watch_once(shell, "details", labels, env), WatchStart::Started);
    EXPECT_EQ(spawn_focus_watch_once(shell, "details", labels, env), WatchStart::AlreadyWatched);
    // The label details is a prefix of details-12, so this start succeeds only if labels are
    // compared whole.
    EXPECT_EQ(spawn_focus_watch_once(shell, "details-12", labels, env), WatchStart::Started);
    EXPECT_EQ(world.threads.names.size(), 2u);
    EXPECT_EQ(labels.size(), 2u);

    // Both windows close; each watch ends at its next pass and frees its own label.
    ASSERT_TRUE(shell.destroy("details"));
    ASSERT_TRUE(shell.destroy("details-12"));
    world.threads.run_held();
    EXPECT_EQ(labels.size(), 0u);

    // A new window under a freed label can be watched again. This last body is still held when the
    // test ends, so its guard goes with the world.
    open("details");
    EXPECT_EQ(spawn_focus_watch_once(shell, "details", labels, env), WatchStart::Started);
}

TEST_F(FocusWatchFixture, a_watch_whose_thread_cannot_start_is_logged_and_frees_its_label)
{
    open("settings");
    world.threads.mode = test::FakeThreads::Mode::Failing;
    test::LogCapture log;

    EXPECT_EQ(spawn_focus_watch_once(shell, "settings", labels, world.env()), WatchStart::NotStarted);
    // The label is taken before the thread is known to run; if it stayed in the set, the retry
    // below would return AlreadyWatched.
    EXPECT_FALSE(labels.contains("settings"));
    EXPECT_EQ(log.messages(logging::Level::Warn),
        std::vector<std::string> { "The focus-watch thread for the window settings could not start (failed to spawn thread); skipped" });

    world.threads.mode = test::FakeThreads::Mode::Held;
    EXPECT_EQ(spawn_focus_watch_once(shell, "settings", labels, world.env()), WatchStart::Started) << "a later start tries again";
}

TEST_F(FocusWatchFixture, the_step_after_focus_loss_keeps_the_window_on_top_only_for_the_program_or_the_game)
{
    struct Case {
        char const* name;
        Holder front;
        bool focused;
        bool exists;
        bool watch_started;
        bool on_top_after;
    };
    // Only another program in front of an existing, unfocused window drops it at once. In the last
    // row on_top_after is false merely because there is no window.
    Case const cases[] = {
        { "the game in front starts a watch", Holder::Game, false, true, true, true },
        { "the meter in front starts a watch", Holder::Us, false, true, true, true },
        { "no front window starts a watch", Holder::Nobody, false, true, true, true },
        { "another program in front drops the window behind", Holder::Other, false, true, false, false },
        { "a window focused again is left alone", Holder::Other, true, true, false, true },
        { "a closed window is left alone", Holder::Other, false, false, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FocusWatchLabels labels;
        shell::FakeShell fresh;
        test::WatchWorld world;
        // A held watch keeps its label in the set, which lets the checks below tell that it was
        // started.
        world.threads.mode = test::FakeThreads::Mode::Held;
        if (c.exists) {
            ASSERT_TRUE(fresh.create_window(shell::WindowSpec { .label = "history", .stacking = Stacking::OnTop, .focus_on_show = shell::FocusOnShow::Leave }));
            if (c.focused)
                ASSERT_TRUE(fresh.focus("history"));
        }
        world.desk.front.holder = c.front;

        focus_loss_step(fresh, "history", labels, world.env());
        fresh.run_posted();

        EXPECT_EQ(labels.contains("history"), c.watch_started);
        EXPECT_EQ(world.threads.names.size(), c.watch_started ? 1u : 0u);
        auto window = fresh.window("history");
        EXPECT_EQ(window && window->spec.stacking == Stacking::OnTop, c.on_top_after);
    }
}

TEST_F(FocusWatchFixture, the_focus_loss_check_waits_150_ms_and_then_asks_on_the_ui_thread)
{
    open("settings");
    world.desk.front.holder = Holder::Other;

    focus_loss_check(shell, "settings", labels, world.env());
    // The check's thread body has already run inside the call, so the fake clock shows its whole
    // wait.
    EXPECT_EQ(world.clock.elapsed(), 150ms);
    EXPECT_TRUE(on_top("settings")) << "nothing changes before the UI thread runs the step";
    // The front window is not asked about until the posted step runs, so the answer is as fresh as
    // the decision made from it.
    EXPECT_EQ(world.desk.probes_opened, 0);

    shell.run_posted();
    EXPECT_FALSE(on_top("settings"));
    // With another program in front the step drops the window directly and starts no second
    // thread.
    EXPECT_EQ(world.threads.names, std::vector<std::string> { "focus-check" });
}

TEST_F(FocusWatchFixture, a_focus_loss_check_that_cannot_start_changes_nothing)
{
    open("settings");
    world.desk.front.holder = Holder::Other;
    world.threads.mode = test::FakeThreads::Mode::Failing;
    test::LogCapture log;

    focus_loss_check(shell, "settings", labels, world.env());
    // No thread means no posted step, so running the queue must leave the window as it was,
    // although another program is in front.
    shell.run_posted();

    EXPECT_TRUE(on_top("settings"));
    EXPECT_EQ(log.messages(logging::Level::Warn).size(), 1u);
}

}
}
