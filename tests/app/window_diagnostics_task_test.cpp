/*
 * Tests the window snapshots of the debug log in two parts. The first feeds a fake shell and a
 * fake desktop to gather_window_facts and compares the finished text lines. The others start
 * window_diagnostics_task on a harness whose clock moves when the test advances it: run_until
 * fires the timers and runs the work posted to the UI thread, then headings() reduces the captured
 * log to one entry per snapshot. The fixture holds the process-wide debug switch on during its
 * tests, since snapshots stay silent without it.
 */
#include "app/window_diagnostics_task.h"

#include "logging/logger.h"
#include "support/command_harness.h"
#include "support/fake_window_stack.h"
#include "support/log_capture.h"
#include "support/monitors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::app {
namespace {

using namespace std::chrono_literals;

TEST(GatherWindowFacts, reads_the_monitors_and_every_window_from_the_shell_and_the_desktop)
{
    shell::FakeShell shell;
    // The second monitor covers the odd values: an empty name is printed as "?", and a negative y
    // keeps its sign in "1920,-100".
    shell.set_monitors({ test::monitor("DUMMY0", { 0, 0, 1920, 1080 }, true), test::monitor("", { 1920, -100, 2560, 1440 }, false, 2) });
    ASSERT_TRUE(shell.create_window({ .label = "settings", .title = "Settings", .position = shell::Point { 10, 20 }, .size = { 640, 480 } }));
    // Created after settings, yet expected before it in the lines below, so the output does not
    // follow the order of creation.
    ASSERT_TRUE(shell.create_window({ .label = "main", .title = "Meter", .size = { 400, 300 }, .visibility = shell::Visibility::Hidden }));
    ASSERT_TRUE(shell.minimize("settings"));
    test::FakeWindowStack desktop;
    // The desktop gets an entry for main alone. That is why main's line carries the "shown ...,
    // click-through ..." half, while the line of settings ends in "no window handle".
    desktop.windows[*shell.native_window("main")] = { .visible = false, .on_top = true, .layered = true };

    EXPECT_EQ(window_diagnostics::snapshot_lines("test", gather_window_facts(shell, desktop)),
        (std::vector<std::string> {
            "== window snapshot (test)",
            "environment: Linux",
            "monitor 0: DUMMY0 at 0,0 1920x1080 scale 1",
            "monitor 1: ? at 1920,-100 2560x1440 scale 2",
            "window main \"Meter\": visible false, minimized false, focused false, at 0,0, 400x300, scale 1; "
            "shown false, click-through false, topmost true, layered true, never activates false",
            "window settings \"Settings\": visible true, minimized true, focused false, at 10,20, 640x480, scale 1; no window handle",
        }));
}

using TimePoint = blocking::AsyncRuntime::TimePoint;

std::string const FIRST = "== window snapshot (5 s after start)";
std::string const PERIODIC = "== window snapshot (every 2 min (KYRDANE_DEBUG_LOG=1))";

// The snapshots written so far, by their headings.
std::vector<std::string> headings(test::LogCapture const& log)
{
    std::vector<std::string> seen;
    for (auto const& record : log.records()) {
        // The other lines of a snapshot lack the "== " prefix and are skipped, so the size of the
        // result is the number of snapshots.
        if (record.target == "windows" && record.message.starts_with("== "))
            seen.push_back(record.message);
    }
    return seen;
}

// Runs the runtime's timers up to `at` after `start`, then what they left for the UI thread.
void run_until(test::CommandHarness& harness, TimePoint start, std::chrono::milliseconds at)
{
    // The time counts from start, not from the last call: 4999 ms followed by 5000 ms moves the
    // clock by 1 ms. Timers go first because they post the work that run_posted then runs; the
    // other way round it would wait for the next call.
    harness.runtime.advance_to(start + at);
    harness.shell.run_posted();
}

// Debug logging is one switch for the whole process: every test leaves it off.
class WindowDiagnosticsTask : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(logging::set_debug_logging(true, m_folder.path())); }
    void TearDown() override { (void)logging::set_debug_logging(false, m_folder.path()); }

    // As a member it is built before SetUp and removed after TearDown, so the folder exists for
    // both switch calls.
    test::TempDir m_folder;
};

TEST_F(WindowDiagnosticsTask, the_environment_switch_adds_a_snapshot_every_two_minutes)
{
    struct Case {
        char const* name;
        WindowSnapshots snapshots;
        std::vector<std::string> after_5_s;
        std::vector<std::string> after_245_s;
        std::size_t timers_left;
    };
    // Snapshots fall due at 5 s, 125 s and 245 s, which gives one FIRST and two PERIODIC at 245 s.
    // The timer left over in the second case is the one for the next round.
    Case const cases[] = {
        { "the setting alone: one snapshot", WindowSnapshots::Once, { FIRST }, { FIRST }, 0 },
        { "the environment switch: for the life of the process", WindowSnapshots::EveryTwoMinutes, { FIRST }, { FIRST, PERIODIC, PERIODIC }, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::CommandHarness harness;
        ASSERT_TRUE(harness.shell.create_window({ .label = "main" }));
        auto const start = harness.runtime.now();

        window_diagnostics_task(harness.app(), c.snapshots);
        run_until(harness, start, 4999ms);
        EXPECT_TRUE(headings(log).empty());
        run_until(harness, start, 5000ms);
        EXPECT_EQ(headings(log), c.after_5_s);
        // One jump from 5 s to 245 s passes two periodic deadlines, and both must leave their own
        // heading.
        run_until(harness, start, 245000ms);
        EXPECT_EQ(headings(log), c.after_245_s);
        EXPECT_EQ(harness.runtime.pending(), c.timers_left);
    }
}

TEST_F(WindowDiagnosticsTask, switched_off_the_snapshots_are_silent_and_the_timer_goes_on)
{
    test::LogCapture log;
    test::CommandHarness harness;
    auto const start = harness.runtime.now();
    window_diagnostics_task(harness.app(), WindowSnapshots::EveryTwoMinutes);
    run_until(harness, start, 5s);
    ASSERT_EQ(headings(log), std::vector<std::string> { FIRST });

    ASSERT_TRUE(logging::set_debug_logging(false, m_folder.path()));
    run_until(harness, start, 125s);
    EXPECT_EQ(headings(log), std::vector<std::string> { FIRST });

    // Logging comes back without starting the task again. The round at 125 s is lost, not made up
    // for, so 245 s adds a single PERIODIC.
    ASSERT_TRUE(logging::set_debug_logging(true, m_folder.path()));
    run_until(harness, start, 245s);
    EXPECT_EQ(headings(log), (std::vector<std::string> { FIRST, PERIODIC }));
}

}
}
