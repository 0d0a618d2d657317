/*
 * Tests the delayed reveal of the details window against a fake shell and a clock moved by hand.
 * Each test schedules the reveal, advances the clock, runs the work that came due, and then looks
 * at the window and the Info log.
 */
#include "windows/window_hand_overs.h"

#include "support/log_capture.h"
#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using logging::Level;

TEST(DetailsSafetyNet, shows_and_focuses_the_details_window_after_one_and_a_half_seconds)
{
    test::LogCapture log;
    test::LoopApp app;
    // The page showed it already: the safety net shows it again all the same.
    (void)app.shell.create_window({ .label = "details" });
    (void)app.shell.create_window({ .label = "main" });
    (void)app.shell.focus("main");
    reveal_details_safety_net(app.handle());

    // 1499 ms is one short of the delay, so the window must have no calls yet; the next 1 ms makes
    // 1500.
    app.runtime.advance(1499ms);
    app.runtime.run_ready();
    EXPECT_TRUE(app.shell.window("details")->calls.empty());

    app.runtime.advance(1ms);
    EXPECT_EQ(app.runtime.run_ready(), 1u);
    EXPECT_EQ(app.shell.window("details")->calls, (std::vector<std::string> { "show", "focus" }));
    EXPECT_TRUE(app.shell.window("details")->focused);
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "details window revealed (safety net)" }));
}

TEST(DetailsSafetyNet, does_nothing_when_the_window_closed_meanwhile)
{
    test::LogCapture log;
    test::LoopApp app;
    (void)app.shell.create_window({ .label = "details" });
    reveal_details_safety_net(app.handle());
    (void)app.shell.destroy("details");

    app.runtime.advance(1500ms);
    // Closing the window does not cancel the timer: its task still runs and is counted, but finds
    // nothing to show and logs nothing.
    EXPECT_EQ(app.runtime.run_ready(), 1u);
    EXPECT_FALSE(app.shell.window_exists("details"));
    EXPECT_TRUE(log.messages(Level::Info).empty());
}

}
}
