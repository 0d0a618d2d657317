/*
 * Tests that window places reach the settings, both through the repeating timer and through direct
 * calls of the recording step. The fixture opens the meter at 100,120; the tests move it in the
 * fake shell and read the stored rows back. The step remembers the last place it took and writes
 * the meter's rows when that place changes, so successive calls have to share one
 * RecordedMeterPlace.
 */
#include "windows/window_place_recording.h"

#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using shell::Point;

struct WindowPlaceRecording : ::testing::Test {
    WindowPlaceRecording()
    {
        app.register_state();
        EXPECT_TRUE(app.shell.create_window({ .label = "main", .position = Point { 100, 120 }, .size = { 400, 300 } }));
        // The recorded height comes from this state value and not from the window's size: the
        // first test later stores 250 while the window itself is still 300 high.
        app.state->main_window_height = 300;
    }

    std::optional<std::string> setting(std::string const& key) { return app.state->settings->get(key); }

    // Moves the clock by 5 s and runs the recording that came due.
    void next_recording()
    {
        app.runtime.advance(5s);
        app.runtime.run_ready();
    }

    test::LoopApp app;
};

TEST_F(WindowPlaceRecording, the_meters_place_and_kept_height_are_written_every_5_s)
{
    start_window_place_recording(app.handle());
    app.runtime.advance(4900ms);
    app.runtime.run_ready();
    EXPECT_EQ(setting("window.x"), std::nullopt) << "the first recording is 5 s after the start";

    app.runtime.advance(100ms);
    app.runtime.run_ready();
    EXPECT_EQ(setting("window.x"), "100");
    EXPECT_EQ(setting("window.y"), "120");
    EXPECT_EQ(setting("window.h"), "300");

    // The height changes while the meter stays put: the place did not move, so
    // the height waits for the next move.
    app.state->main_window_height = 250;
    next_recording();
    EXPECT_EQ(setting("window.h"), "300");

    ASSERT_TRUE(app.shell.set_position("main", Point { 150, 120 }));
    next_recording();
    EXPECT_EQ(setting("window.x"), "150");
    EXPECT_EQ(setting("window.h"), "250");

    // A player's resize cleared the kept height: the place is kept, the height is not written.
    app.state->main_window_height = 0;
    ASSERT_TRUE(app.shell.set_position("main", Point { 160, 130 }));
    next_recording();
    EXPECT_EQ(setting("window.x"), "160");
    EXPECT_EQ(setting("window.h"), "250");
}

TEST_F(WindowPlaceRecording, a_minimised_or_missing_meter_keeps_its_last_place)
{
    RecordedMeterPlace recorded;
    record_window_places(app.handle(), recorded);
    ASSERT_EQ(setting("window.x"), "100");

    // The limit holds for each axis alone: 40,-10000 is refused although its x is ordinary. -9999
    // on both axes, tried below, is the nearest value that still counts.
    for (auto place : { Point { -32000, -32000 }, Point { 40, -10000 }, Point { -10000, 40 } }) {
        SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
        ASSERT_TRUE(app.shell.set_position("main", place));
        record_window_places(app.handle(), recorded);
        EXPECT_EQ(setting("window.x"), "100");
        EXPECT_EQ(setting("window.y"), "120");
    }

    ASSERT_TRUE(app.shell.set_position("main", Point { -9999, -9999 }));
    record_window_places(app.handle(), recorded);
    EXPECT_EQ(setting("window.x"), "-9999") << "a place on a screen left of the primary counts";

    // Without a window there is no place to read, and the stored one must survive instead of being
    // cleared.
    ASSERT_TRUE(app.shell.destroy("main"));
    record_window_places(app.handle(), recorded);
    EXPECT_EQ(setting("window.x"), "-9999");
}

TEST_F(WindowPlaceRecording, the_tool_windows_places_are_stored_with_it)
{
    ASSERT_TRUE(app.shell.create_window({ .label = "history", .position = Point { 300, 200 }, .size = { 900, 600 } }));
    RecordedMeterPlace recorded;
    record_window_places(app.handle(), recorded);
    // Tool windows have their label in the key, while the meter's own rows are plain window.x and
    // window.y.
    EXPECT_EQ(setting("window.history.x"), "300");
    EXPECT_EQ(setting("window.history.w"), "900");
}

TEST(WindowPlaceRecordingWithoutState, nothing_is_written_before_the_state_exists)
{
    test::LoopApp app;
    ASSERT_TRUE(app.shell.create_window({ .label = "main", .position = Point { 100, 120 } }));
    RecordedMeterPlace recorded;
    record_window_places(app.handle(), recorded);
    // The place must not be remembered when it could not be stored; otherwise a later call would
    // see no move and leave it unwritten.
    EXPECT_FALSE(recorded.place.has_value());
}

}
}
