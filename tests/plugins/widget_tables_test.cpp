#include "plugins/places/widget_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace ky::plugins::widgets {
namespace {

// GoogleTest wants one fixture class for all tests of a suite. The tests that need the reset
// therefore form a suite of their own, apart from the plain TEST cases in WidgetPlaces.
class WidgetTables : public ::testing::Test {
protected:
    void SetUp() override { reset_for_tests(); }
    void TearDown() override { reset_for_tests(); }
};

// Enough means 48 pixels across, or the full width of a narrower window. At 1872 a 1920 wide
// screen still shows 48 and the window stays; at 1873 it shows 47, so the window moves to 1920 -
// 200 = 1720.
TEST(WidgetPlaces, a_window_is_kept_where_a_screen_shows_enough_of_it_and_otherwise_pulled_onto_the_nearest)
{
    std::vector<shell::Rect> const two { { 0, 0, 1920, 1040 }, { 1920, 0, 1280, 1024 } };
    struct Case {
        char const* what;
        shell::Rect rect;
        std::vector<shell::Rect> areas;
        shell::Point expected;
    };
    // A pulled window is moved on both axes just far enough to fit: 2000 down on a screen 1040
    // high becomes 1040 - 100 = 940. If it is wider than the area, the left edge wins over the
    // right. A width of 0 counts as 1, which gives 3200 - 1 = 3199.
    std::vector<Case> const cases {
        { "no areas: unchanged", { -5000, -5000, 64, 64 }, {}, { -5000, -5000 } },
        { "inside the first", { 100, 100, 200, 100 }, two, { 100, 100 } },
        { "48 px across the right edge is enough", { 1872, 10, 200, 100 }, { two[0] }, { 1872, 10 } },
        { "47 px across the right edge is not", { 1873, 10, 200, 100 }, { two[0] }, { 1720, 10 } },
        { "a 20 px window needs 20 px shown", { -10, 10, 20, 20 }, { two[0] }, { 0, 10 } },
        { "across both monitors counts", { 1900, 10, 200, 100 }, two, { 1900, 10 } },
        { "far right goes to the second", { 9000, 500, 100, 100 }, two, { 3100, 500 } },
        { "far left goes to the first", { -9000, 2000, 100, 100 }, two, { 0, 940 } },
        { "a size under 2 counts as 1", { 1920 + 1280, 5, 0, 0 }, { two[1] }, { 3199, 5 } },
        { "wider than the area sits at its left", { 5000, 0, 4000, 100 }, { two[0] }, { 0, 0 } },
        { "the whole plane does not overflow", { 2147483000, 2147483000, 64, 64 }, { { -2147483647, -2147483647, 100, 100 }, { 0, 0, 800, 600 } },
            { 736, 536 } },
    };
    for (auto const& test : cases)
        EXPECT_EQ(on_some_screen(test.rect, test.areas), test.expected) << test.what;
}

// All three fields must be there and readable, or there is no size at all. The time is unsigned:
// -1 is refused, and so is 18446744073709551616, which is 2 to the power of 64 and one more than
// 64 bits hold, instead of wrapping to 0.
TEST(WidgetPlaces, a_kept_size_reads_width_height_and_time)
{
    struct Case {
        char const* text;
        std::optional<SizeStamp> expected;
    };
    std::vector<Case> const cases {
        { "200,120,1700000000", SizeStamp { 200, 120, 1700000000 } },
        { " 200.5 , 120 , +17 ", SizeStamp { 200.5, 120, 17 } },
        { "200,120,17,anything after a third comma", SizeStamp { 200, 120, 17 } },
        { "200,120", std::nullopt },
        { "200,,17", std::nullopt },
        { "200,120,", std::nullopt },
        { "200,120,-1", std::nullopt },
        { "200,120,18446744073709551616", std::nullopt },
        { "wide,120,17", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& test : cases) {
        auto read = parse_size_stamp(test.text);
        // Must stop the test on a mismatch: a size read where none was expected would make the
        // lines below read through an empty optional.
        ASSERT_EQ(read.has_value(), test.expected.has_value()) << test.text;
        if (read) {
            EXPECT_EQ(read->width, test.expected->width) << test.text;
            EXPECT_EQ(read->height, test.expected->height) << test.text;
            EXPECT_EQ(read->time, test.expected->time) << test.text;
        }
    }
}

// Values are kept in the settings under these exact texts, so a changed spelling would leave
// earlier ones unread. The lock key names no widget, since one lock serves the whole plugin.
TEST(WidgetPlaces, keys_name_the_plugin_and_the_widget)
{
    EXPECT_EQ(place_key("clocks", "big-one"), "dpsMeter.pluginWidget.clocks.big-one");
    EXPECT_EQ(size_key("clocks", "big-one"), "dpsMeter.pluginWidgetSize.clocks.big-one");
    EXPECT_EQ(lock_key("clocks"), "dpsMeter.pluginWidgetsLocked.clocks");
}

TEST_F(WidgetTables, message_numbers_are_never_shared_between_threads)
{
    // One list for each thread, all made before the first thread starts. No thread touches
    // another's list, so they need no lock, and the references the threads hold stay valid.
    std::vector<std::vector<std::uint64_t>> taken(8);
    std::vector<std::thread> threads;
    for (auto& list : taken)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i)
                list.push_back(next_message_number());
        });
    // The lists may be read only once every thread has ended.
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint64_t> all;
    for (auto const& list : taken) {
        // Within one thread the numbers never go down. Equal neighbours would pass this check; the
        // set below catches them.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    // Eight threads take 1000 numbers each. One number given out twice would fold into a single
    // entry and leave fewer than 8000.
    EXPECT_EQ(all.size(), 8000U);
}

TEST_F(WidgetTables, an_opening_ends_however_it_ends)
{
    EXPECT_TRUE(begin_opening("pw_a_clock"));
    // A second claim on the same label is refused while the first opening lasts.
    EXPECT_FALSE(begin_opening("pw_a_clock"));
    try {
        // The label is already claimed here. Unwinding destroys the guard before the handler runs,
        // and that ends the opening without a call to end_opening in this test.
        OpeningGuard guard("pw_a_clock");
        throw std::runtime_error("the window could not be built");
    } catch (std::runtime_error const&) {
    }
    EXPECT_FALSE(is_opening("pw_a_clock"));
    // Ending an opening that never began must do no harm.
    end_opening("pw_never_opened");
}

TEST_F(WidgetTables, the_last_message_is_replaced_and_counted_per_plugin)
{
    keep_last_message("pw_a_one", { 1, "first" });
    keep_last_message("pw_a_one", { 2, "second" });
    keep_last_message("pw_a_two", { 3, 3 });
    // The plugin id must match in full: "pw_ab_one" begins like the labels of "a" but is not
    // counted for it. The two messages of "pw_a_one" count once, which makes 2 for "a".
    keep_last_message("pw_ab_one", { 4, 4 });
    ASSERT_TRUE(last_message("pw_a_one"));
    EXPECT_EQ(last_message("pw_a_one")->seq, 2U);
    EXPECT_EQ(last_message("pw_a_one")->data, "second");
    EXPECT_EQ(last_messages_of("a"), 2U);
    forget_last_message("pw_a_one");
    EXPECT_FALSE(last_message("pw_a_one"));
    EXPECT_EQ(last_messages_of("a"), 1U);
}

TEST_F(WidgetTables, stand_ins_are_taken_out_once)
{
    note_stand_in("pw_a_one", true);
    note_stand_in("pw_a_two", false);
    // Dropping removes a single label and tells whether it was there, while take_stand_ins empties
    // the whole table. Only "pw_a_one" is left for it, with the flag it was noted with.
    EXPECT_TRUE(drop_stand_in("pw_a_two"));
    EXPECT_FALSE(drop_stand_in("pw_a_two"));
    auto taken = take_stand_ins();
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].label, "pw_a_one");
    EXPECT_TRUE(taken[0].created_new);
    EXPECT_TRUE(take_stand_ins().empty());
}

// The answer of note_pending_place is true when nothing was pending under the key, and false when
// it only replaced the point. Taking the point clears the key, so the next move answers true
// again.
TEST_F(WidgetTables, a_pending_place_is_taken_once_and_the_latest_wins)
{
    EXPECT_TRUE(note_pending_place("dpsMeter.pluginWidget.a.one", { 1, 2 })) << "the first move of a burst";
    EXPECT_FALSE(note_pending_place("dpsMeter.pluginWidget.a.one", { 3, 4 })) << "a later move of the same burst";
    EXPECT_EQ(take_pending_place("dpsMeter.pluginWidget.a.one"), (shell::Point { 3, 4 }));
    EXPECT_FALSE(take_pending_place("dpsMeter.pluginWidget.a.one"));
    EXPECT_TRUE(note_pending_place("dpsMeter.pluginWidget.a.one", { 5, 6 })) << "a move after the save starts a new burst";
}

}
}
