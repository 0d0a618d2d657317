/*
 * Checks where the details window goes when it is opened on a monitor given by its index. An
 * explicit choice beats the saved place and moves a window that is already open, while an index
 * taken from the setting yields to a usable saved place and leaves an open window where it is.
 * Each successful opening records the index in a value shared by the whole process, which the
 * fixture therefore clears before and after each test. The page learns its monitor through a
 * details-placed event: at once when the window was already open, later when it is new.
 */
#include "windows/details_placement.h"

#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/monitors.h"

#include <gtest/gtest.h>

namespace ky::windows {
namespace {

using logging::Level;
using nlohmann::json;
using shell::Point;
using shell::Size;

struct DetailsPlacement : testing::Test {
    DetailsPlacement()
    {
        // This value lives outside app, so a new LoopApp does not reset it. Clearing it here and
        // again in the destructor keeps an index from leaking into or out of a test.
        set_last_details_monitor(std::nullopt);
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
    }
    ~DetailsPlacement() override { set_last_details_monitor(std::nullopt); }

    // Checks the target of each event while collecting, so a placement sent to another window
    // fails the test that reads the list.
    std::vector<json> placed_events()
    {
        std::vector<json> payloads;
        for (auto const& event : app.shell.events()) {
            if (event.event == "details-placed") {
                EXPECT_EQ(event.target, "details");
                payloads.push_back(event.payload);
            }
        }
        return payloads;
    }

    test::LoopApp app;
};

TEST_F(DetailsPlacement, monitors_that_are_not_there)
{
    struct Case {
        char const* name;
        std::vector<shell::Monitor> monitors;
        std::uint64_t index;
        char const* error;
    };
    // Indices count from 0, so with two monitors 2 is the first one out of range. The huge index
    // is the largest 64-bit value: adding 1 to it would wrap to 0 and slip past a check written
    // that way.
    Case const cases[] = {
        { "no monitors, index 0", {}, 0, "no monitors reported" },
        { "no monitors, index 5", {}, 5, "no monitors reported" },
        { "index equal to the count", test::two_monitors(), 2, "monitor 2 is not connected" },
        { "huge index", test::two_monitors(), 18446744073709551615u, "monitor 18446744073709551615 is not connected" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app.shell.set_monitors(c.monitors);
        auto opened = open_details_on_monitor(app.handle(), c.index, MonitorChoice::Explicit);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.error);
        EXPECT_FALSE(app.shell.window_exists("details"));
        // A refused index must not be remembered, or a later opening could start from a monitor
        // that is not there.
        EXPECT_EQ(last_details_monitor(), std::nullopt);
    }
}

TEST_F(DetailsPlacement, builds_the_window_over_the_chosen_monitor)
{
    test::LogCapture log;
    app.state->settings->set("window.details.x", "10");
    app.state->settings->set("window.details.y", "10");
    ASSERT_TRUE(open_details_on_monitor(app.handle(), 1, MonitorChoice::Explicit));
    auto details = app.shell.window("details");
    ASSERT_TRUE(details);
    // The spec is in logical units, the physical ones divided by the monitor's scale of 2: 1920
    // becomes 960, and 2560x1440 becomes 1280x720. The finished window is then checked in physical
    // units.
    EXPECT_EQ(details->spec.position, (Point { 960, 0 }));
    EXPECT_EQ(details->spec.size, (Size { 1280, 720 }));
    EXPECT_EQ(details->spec.min_size, std::nullopt);
    EXPECT_EQ(details->spec.title, "Solvey \xE2\x80\x94 Details");
    EXPECT_EQ(details->position, (Point { 1920, 0 })) << "a chosen monitor wins over the saved place";
    EXPECT_EQ(details->size, (Size { 2560, 1440 }));
    EXPECT_EQ(last_details_monitor(), 1u);
    EXPECT_TRUE(placed_events().empty()) << "the page is told once it reports ready";
    EXPECT_EQ(log.messages(Level::Info),
        (std::vector<std::string> { "details window -> monitor 1 'DUMMY1' physical 2560x1440 at 1920,0 (scale 2) => logical 1280x720 at 960,0" }));
    // The runtime is not advanced in this test, so the timer set by the opening is still pending,
    // 1500 ms ahead.
    EXPECT_EQ(app.runtime.next_due(), app.runtime.now() + std::chrono::milliseconds(1500)) << "the safety net waits";
}

TEST_F(DetailsPlacement, from_the_setting_a_saved_place_wins)
{
    app.state->settings->set("window.details.x", "40");
    app.state->settings->set("window.details.y", "30");
    ASSERT_TRUE(open_details_on_monitor(app.handle(), 0, MonitorChoice::FromSetting));
    EXPECT_EQ(app.shell.window("details")->position, (Point { 40, 30 }));

    // A second app is needed because the first has its window open, and an index from the setting
    // would not move that one.
    test::LoopApp fresh;
    fresh.register_state();
    fresh.shell.set_monitors(test::two_monitors());
    // The right-hand monitor starts at 1920 and is 2560 wide, so the desktop ends at 4480 and 9000
    // lies beyond it. The window falls back to the corner of monitor 1.
    fresh.state->settings->set("window.details.x", "9000");
    fresh.state->settings->set("window.details.y", "30");
    ASSERT_TRUE(open_details_on_monitor(fresh.handle(), 1, MonitorChoice::FromSetting));
    EXPECT_EQ(fresh.shell.window("details")->position, (Point { 1920, 0 })) << "a saved place off the desktop gives way";
}

TEST_F(DetailsPlacement, an_open_window_is_brought_over_and_told_its_monitor)
{
    ASSERT_TRUE(app.shell.create_window({ .label = "details", .position = Point { 5, 5 }, .size = { 300, 200 } }));
    ASSERT_TRUE(app.shell.minimize("details"));
    ASSERT_TRUE(open_details_on_monitor(app.handle(), 1, MonitorChoice::Explicit));
    auto details = app.shell.window("details");
    // The first entry comes from the test's own minimize. After that the order matters: the window
    // leaves the maximized state before it gets its new size, and it is shown before it takes the
    // focus.
    EXPECT_EQ(details->calls, (std::vector<std::string> { "minimize", "unmaximize", "set_size 2560x1440", "show", "focus" }));
    EXPECT_EQ(details->position, (Point { 1920, 0 }));
    EXPECT_EQ(details->size, (Size { 2560, 1440 }));
    EXPECT_FALSE(details->minimized);
    EXPECT_EQ(placed_events(), (std::vector<json> { { { "number", 2 }, { "width", 2560 }, { "height", 1440 }, { "isPrimary", false } } }));

    ASSERT_TRUE(open_details_on_monitor(app.handle(), 0, MonitorChoice::FromSetting));
    EXPECT_EQ(app.shell.window("details")->position, (Point { 1920, 0 })) << "only a chosen monitor moves an open window";
    // The index is remembered even though the window did not move, so the remembered monitor and
    // the one under the window can differ.
    EXPECT_EQ(last_details_monitor(), 0u);
}

TEST_F(DetailsPlacement, numbers_count_from_the_primary_monitor)
{
    app.shell.set_monitors({ test::monitor("A", { 0, 0, 1920, 1080 }), test::monitor("B", { 1920, 0, 2560, 1440 }, true) });
    // The list order is A, B, but B is primary: index 1 gets number 1 and index 0 gets number 2.
    // Index 2 has no monitor and sends nothing, which leaves two events for three calls.
    emit_details_placed(app.handle(), 1);
    emit_details_placed(app.handle(), 0);
    emit_details_placed(app.handle(), 2);
    EXPECT_EQ(placed_events(), (std::vector<json> { { { "number", 1 }, { "width", 2560 }, { "height", 1440 }, { "isPrimary", true } }, { { "number", 2 }, { "width", 1920 }, { "height", 1080 }, { "isPrimary", false } } }));
}

}
}
