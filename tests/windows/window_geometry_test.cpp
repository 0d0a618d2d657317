/*
 * Checks the arithmetic behind saved window places: reading numbers and places from text, finding
 * the monitor for a place, converting physical to logical pixels and centring. The functions take
 * their input as arguments and the tests share no state, so each table row stands alone. Many rows
 * sit on either side of a limit or at the ends of the int range, where a wrong comparison or an
 * overflow would show.
 */
#include "windows/window_geometry.h"

#include "support/monitors.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::windows {
namespace {

using shell::Point;
using shell::Rect;
using shell::Size;

constexpr int MAX = std::numeric_limits<int>::max();
constexpr int MIN = std::numeric_limits<int>::min();

TEST(WindowGeometry, reads_kept_numbers_as_trimmed_signed_32_bit_decimals)
{
    struct Case {
        char const* text;
        std::optional<std::int32_t> expected;
    };
    // Spaces and tabs around the number are dropped and one sign is allowed, but the rest must be
    // digits to the end. A number one past the range gives nullopt and is not cut down to the
    // limit.
    Case const cases[] = {
        { "12", 12 },
        { " -5\t", -5 },
        { "+7", 7 },
        { "-32000", -32000 },
        { "2147483647", MAX },
        { "-2147483648", MIN },
        { "2147483648", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "1.5", std::nullopt },
        { "12a", std::nullopt },
        { "+-3", std::nullopt },
        { "0x10", std::nullopt },
        { "1 2", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_geometry_value(c.text), c.expected);
    }
}

TEST(WindowGeometry, reads_a_kept_place_from_its_first_two_pieces)
{
    struct Case {
        char const* text;
        std::optional<Point> expected;
    };
    // Each piece is trimmed and read by itself, and a third piece is ignored. If either of the
    // first two is missing, empty or out of range, there is no place at all.
    Case const cases[] = {
        { "10,20", Point { 10, 20 } },
        { " 10 , -20 ", Point { 10, -20 } },
        { "10,20,30", Point { 10, 20 } },
        { "0,0", Point { 0, 0 } },
        { "10", std::nullopt },
        { "10,", std::nullopt },
        { ",5", std::nullopt },
        { "a,1", std::nullopt },
        { "1,99999999999", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_kept_place(c.text), c.expected);
    }
}

TEST(WindowGeometry, a_monitor_holds_places_up_to_64_pixels_left_and_above_it)
{
    // For this monitor the accepted x runs from 100 - 64 = 36 to 899 and y from 36 to 699; the
    // right and bottom edges are already outside.
    auto const m = test::monitor("m", { 100, 100, 800, 600 });
    struct Case {
        char const* name;
        Point place;
        bool held;
    };
    Case const cases[] = {
        { "top-left corner", { 100, 100 }, true },
        { "64 left", { 36, 100 }, true },
        { "65 left", { 35, 100 }, false },
        { "64 above", { 100, 36 }, true },
        { "65 above", { 100, 35 }, false },
        { "last column", { 899, 100 }, true },
        { "right edge", { 900, 100 }, false },
        { "bottom edge", { 100, 700 }, false },
        { "far negative", { MIN, MIN }, false },
        { "far positive", { MAX, MAX }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitor_holds(m, c.place), c.held);
    }
    auto const monitors = test::two_monitors();
    // 1900 is on the first monitor and also within 64 pixels left of the second, which begins at
    // 1920, so the order of the list decides.
    EXPECT_EQ(monitor_holding(monitors, { 1900, 10 }), 0u) << "the first monitor that holds the place wins";
    EXPECT_EQ(monitor_holding(monitors, { 1920, 10 }), 1u);
    EXPECT_EQ(monitor_holding(monitors, { 5000, 10 }), std::nullopt);
    EXPECT_EQ(monitor_holding({}, { 0, 0 }), std::nullopt);
}

TEST(WindowGeometry, limits_of_kept_places_and_sizes)
{
    // One coordinate at -10000 or lower is enough to make a place parked; -9999 is still an
    // ordinary place.
    EXPECT_FALSE(is_parked_place({ 0, 0 }));
    EXPECT_FALSE(is_parked_place({ -9999, -9999 }));
    EXPECT_TRUE(is_parked_place({ -10000, 0 }));
    EXPECT_TRUE(is_parked_place({ 0, -32000 }));

    // Both limits are exclusive: the width must be above 200 and the height above 150.
    EXPECT_FALSE(is_usable_saved_size({ 200, 700 }));
    EXPECT_FALSE(is_usable_saved_size({ 700, 150 }));
    EXPECT_TRUE(is_usable_saved_size({ 201, 151 }));
}

TEST(WindowGeometry, covering_a_monitor_means_containing_all_of_it)
{
    auto const monitors = test::two_monitors();
    struct Case {
        char const* name;
        Rect rectangle;
        bool covers;
    };
    // All four edges must reach the monitor's. Moved by one, the rectangle reaches past the right
    // edge but leaves the first column bare. In the last row MAX + MAX does not fit in an int, so
    // the edges need a wider type.
    Case const cases[] = {
        { "exactly the first", { 0, 0, 1920, 1080 }, true },
        { "larger than the second", { 1900, -10, 2600, 1500 }, true },
        { "one pixel short", { 0, 0, 1919, 1080 }, false },
        { "moved by one", { 1, 0, 1920, 1080 }, false },
        { "huge size does not wrap", { MAX, MAX, MAX, MAX }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(covers_a_monitor(monitors, c.rectangle), c.covers);
    }
    // Without monitors there is nothing to cover, however large the rectangle.
    EXPECT_FALSE(covers_a_monitor({}, { MIN / 2, MIN / 2, MAX, MAX }));
}

TEST(WindowGeometry, physical_pixels_in_logical_ones)
{
    struct Case {
        std::int64_t physical;
        int scale;
        int position;
        int length;
    };
    // Positions round down, so 3 at scale 2 gives 1 and -1 gives -1. Lengths differ: 3 gives 2,
    // and the result is never below 1. A scale of 0 acts as 1, and values beyond the int range
    // stop at MAX.
    Case const cases[] = {
        { 1920, 1, 1920, 1920 },
        { 1920, 2, 960, 960 },
        { 3, 2, 1, 2 },
        { -1, 2, -1, 1 },
        { -4, 2, -2, 1 },
        { 0, 2, 0, 1 },
        { 7, 0, 7, 7 },
        { std::int64_t { MAX } * 4, 1, MAX, MAX },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.physical << " at " << c.scale);
        EXPECT_EQ(logical_position(c.physical, c.scale), c.position);
        EXPECT_EQ(logical_length(c.physical, c.scale), c.length);
    }
}

TEST(WindowGeometry, centring_uses_the_whole_monitor_and_never_passes_its_corner)
{
    struct Case {
        char const* name;
        shell::Monitor monitor;
        Size size;
        Rect expected;
    };
    // The monitor is converted to logical pixels first. At scale 2 the third one starts at 960 and
    // measures 1280 by 720, so x is 960 + (1280 - 1180) / 2 = 1010. A height of 760 does not fit
    // in 720, so y stays at the top edge, 0.
    Case const cases[] = {
        { "settings on a full HD monitor", test::monitor("a", { 0, 0, 1920, 1080 }), { 760, 820 }, { 580, 130, 760, 820 } },
        { "larger than the monitor", test::monitor("a", { 0, 0, 640, 480 }), { 760, 820 }, { 0, 0, 760, 820 } },
        { "scaled monitor right of the primary", test::monitor("b", { 1920, 0, 2560, 1440 }, false, 2), { 1180, 760 }, { 1010, 0, 1180, 760 } },
        { "monitor left of the primary", test::monitor("c", { -1920, 0, 1920, 1080 }), { 1100, 720 }, { -1510, 180, 1100, 720 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centred_on_monitor(c.monitor, c.size), c.expected);
    }
    // (1920 - 761) / 2 is 579.5 and (1080 - 821) / 2 is 129.5; both lose the half.
    EXPECT_EQ(centred_physical({ 0, 0, 1920, 1080 }, { 761, 821 }), (Point { 579, 129 })) << "halves round toward zero";
    EXPECT_EQ(centred_physical({ -1920, 0, 1920, 1080 }, { 1000, 500 }), (Point { -1460, 290 }));
    // The window is wider and taller than the monitor, so both offsets would be negative and the
    // corner is used instead.
    EXPECT_EQ(centred_physical({ 100, 100, 640, 480 }, { 1000, 500 }), (Point { 100, 100 }));
}

}
}
