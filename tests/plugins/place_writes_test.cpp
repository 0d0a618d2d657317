/*
 * Feeds window moves and resizes to PlaceWrites and checks which settings writes come out, and
 * when. The first accepted change starts a 600 ms wait and returns its end; later changes replace
 * the stored value and return nothing, since a wait is already running. take_due hands over the
 * writes whose wait has ended, and take_now those of one window at once; both remove what they
 * return. Times are plain millisecond numbers passed in by the tests, so nothing here sleeps.
 */
#include "plugins/places/place_writes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ky::plugins {
namespace {

using Writes = std::vector<SettingWrite>;

// The state of an ordinary window at scale 1, where physical and logical sizes are equal.
ResizedWindow const SHOWN { .minimized = false, .visible = true, .scale = 1.0 };

TEST(PlaceWritesTest, five_moves_within_600_ms_give_one_write_with_the_last_place)
{
    PlaceWrites writes;
    // The first move fixes the end of the wait at 1000 + 600 = 1600. The moves after it do not
    // push that back, so a long drag is still written while it goes on.
    EXPECT_EQ(writes.moved("clock", { 10, 10 }, 1000), 1600u);
    EXPECT_EQ(writes.moved("clock", { 20, 15 }, 1100), std::nullopt);
    EXPECT_EQ(writes.moved("clock", { 30, 20 }, 1300), std::nullopt);
    EXPECT_EQ(writes.moved("clock", { 40, 25 }, 1450), std::nullopt);
    EXPECT_EQ(writes.moved("clock", { -40, 30 }, 1599), std::nullopt);
    EXPECT_EQ(writes.take_due(1599), Writes {});
    // The end of the wait is inclusive: 1599 gives nothing and 1600 gives the write.
    EXPECT_EQ(writes.take_due(1600), (Writes { { "dpsMeter.pluginWindow.clock", "-40,30" } }));
    EXPECT_EQ(writes.take_due(5000), Writes {});
    // The next move starts a new wait of its own.
    EXPECT_EQ(writes.moved("clock", { 1, 2 }, 1700), 2300u);
    EXPECT_EQ(writes.take_due(2300), (Writes { { "dpsMeter.pluginWindow.clock", "1,2" } }));
}

TEST(PlaceWritesTest, nothing_within_0_7_s_of_a_show_is_written)
{
    // The quiet time runs from the show up to, but not including, 700 ms: shown at 10000, a change
    // at 10699 is dropped and one at 10700 is kept.
    struct Case {
        char const* name;
        std::uint64_t after_show_ms;
        bool written;
    } const cases[] = {
        { "half a second after", 500, false },
        { "just inside", 699, false },
        { "at 0.7 s", 700, true },
        { "0.8 s after", 800, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceWrites writes;
        writes.shown("_dock", 10'000);
        auto now = 10'000 + c.after_show_ms;
        auto due = writes.moved("_dock", { 5, 6 }, now);
        // Moves and resizes share the quiet time that one call to `shown` starts.
        auto resize_due = writes.resized("_dock", { 400, 500 }, SHOWN, now);
        EXPECT_EQ(due.has_value(), c.written);
        EXPECT_EQ(resize_due.has_value(), c.written);
        Writes expected;
        if (c.written)
            expected = { { "dpsMeter.pluginWindow._dock", "5,6" }, { "dpsMeter.pluginWindowSize._dock", "400,500" } };
        // By now + 600 an accepted change is due. An empty answer in the other cases shows that
        // changes in the quiet time are dropped, not put off until later.
        EXPECT_EQ(writes.take_due(now + 600), expected);
    }
}

TEST(PlaceWritesTest, each_window_waits_on_its_own)
{
    PlaceWrites writes;
    // Only "a" was shown, so "b" may move at 100 while the move of "a" at 300 falls in its quiet
    // time. At 800 that time is over and the wait of "a" ends at 1400.
    writes.shown("a", 0);
    EXPECT_EQ(writes.moved("b", { 1, 1 }, 100), 700u);
    EXPECT_EQ(writes.moved("a", { 2, 2 }, 300), std::nullopt);
    EXPECT_EQ(writes.moved("a", { 3, 3 }, 800), 1400u);
    EXPECT_EQ(writes.take_due(1000), (Writes { { "dpsMeter.pluginWindow.b", "1,1" } }));
    EXPECT_EQ(writes.take_due(1400), (Writes { { "dpsMeter.pluginWindow.a", "3,3" } }));
}

TEST(PlaceWritesTest, resizes_of_hidden_minimised_or_small_windows_are_not_written)
{
    // The written size is physical divided by scale, rounded: 801 / 2 = 400.5 becomes 401. The
    // minimum of 120 is tested before rounding, as 239 / 2 = 119.5 is refused although it would
    // round to 120. A scale of 0 is raised to 0.1, so 20 by 30 becomes 200 by 300. An unknown
    // scale counts as 1, and unknown minimised or visible states do not block the write.
    struct Case {
        char const* name;
        shell::Size physical;
        ResizedWindow window;
        std::optional<char const*> written;
    } const cases[] = {
        { "a visible window", { 400, 300 }, SHOWN, "400,300" },
        { "hidden", { 400, 300 }, { .minimized = false, .visible = false, .scale = 1.0 }, std::nullopt },
        { "minimised", { 400, 300 }, { .minimized = true, .visible = true, .scale = 1.0 }, std::nullopt },
        { "failed queries do not stop it", { 400, 300 }, { .minimized = std::nullopt, .visible = std::nullopt, .scale = std::nullopt }, "400,300" },
        { "kept in logical pixels", { 801, 600 }, { .minimized = false, .visible = true, .scale = 2.0 }, "401,300" },
        { "under 120 logical", { 239, 600 }, { .minimized = false, .visible = true, .scale = 2.0 }, std::nullopt },
        { "120 logical", { 240, 240 }, { .minimized = false, .visible = true, .scale = 2.0 }, "120,120" },
        { "a scale under 0.1 counts as 0.1", { 20, 30 }, { .minimized = false, .visible = true, .scale = 0.0 }, "200,300" },
        { "a scale that is not a number counts as 1", { 119, 500 }, { .minimized = false, .visible = true, .scale = std::nan("") }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceWrites writes;
        // `shown` was never called for this window, so no quiet time applies even at time 0.
        auto due = writes.resized("clock", c.physical, c.window, 0);
        EXPECT_EQ(due.has_value(), c.written.has_value());
        Writes expected;
        if (c.written)
            expected = { { "dpsMeter.pluginWindowSize.clock", *c.written } };
        EXPECT_EQ(writes.take_due(600), expected);
    }
}

TEST(PlaceWritesTest, the_last_size_of_a_drag_is_written)
{
    PlaceWrites writes;
    EXPECT_EQ(writes.resized("clock", { 400, 300 }, SHOWN, 0), 600u);
    // Dropping this size leaves the earlier 400 by 300 and its wait in place. The next size is
    // acceptable and replaces the value, so 520,310 is written at the original 600.
    EXPECT_EQ(writes.resized("clock", { 500, 100 }, SHOWN, 100), std::nullopt); // too low: dropped
    EXPECT_EQ(writes.resized("clock", { 520, 310 }, SHOWN, 200), std::nullopt);
    EXPECT_EQ(writes.take_due(600), (Writes { { "dpsMeter.pluginWindowSize.clock", "520,310" } }));
}

TEST(PlaceWritesTest, a_window_about_to_close_takes_its_own_pending_writes_before_their_wait_ends)
{
    PlaceWrites writes;
    EXPECT_EQ(writes.moved("clock", { 10, 20 }, 0), 600u);
    // Place and size wait separately even for one window: the size started at 50 and ends at 650,
    // not at the 600 of the move.
    EXPECT_EQ(writes.resized("clock", { 400, 300 }, SHOWN, 50), 650u);
    EXPECT_EQ(writes.moved("notes", { 1, 2 }, 0), 600u);
    EXPECT_EQ(writes.take_now("clock"), (Writes { { "dpsMeter.pluginWindow.clock", "10,20" }, { "dpsMeter.pluginWindowSize.clock", "400,300" } }));
    // The second call finds nothing because the first removed both writes, so closing a window
    // cannot write them twice.
    EXPECT_EQ(writes.take_now("clock"), Writes {});
    // The wait that ends later finds nothing of the closed window, and the other window's write stays.
    EXPECT_EQ(writes.take_due(700), (Writes { { "dpsMeter.pluginWindow.notes", "1,2" } }));
}

}
}
