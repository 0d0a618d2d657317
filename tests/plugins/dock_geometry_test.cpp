/*
 * Checks the arithmetic behind folding the dock to a strip and placing it next to the meter.
 * Folding and unfolding share one optional size that the caller owns: the first fold fills it,
 * later folds leave it alone, and unfolding hands it back and empties it. Placement is a pure
 * calculation from two rectangles, two monitors and a size, and an empty answer means the dock
 * stays where it is.
 */
#include "plugins/places/dock_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::plugins {
namespace {

TEST(DockGeometryTest, a_fold_height_is_brought_into_the_strip_s_range)
{
    // Heights are rounded up and kept within 24 to 120, so 33.2 gives 34 and 300 gives 120.
    // Infinity ends at the upper bound, while NaN, which compares false with everything, has to
    // come out as 24.
    struct Case {
        double height;
        int strip;
    } const cases[] = {
        { 10, 24 },
        { 24, 24 },
        { 33.2, 34 },
        { 120, 120 },
        { 300, 120 },
        { -1e300, 24 },
        { std::numeric_limits<double>::infinity(), 120 },
        { std::numeric_limits<double>::quiet_NaN(), 24 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fold_height(c.height), c.strip) << c.height;
}

TEST(DockGeometryTest, folding_twice_and_unfolding_once_restores_the_size_from_before_the_first_fold)
{
    std::optional<shell::Size> before;
    EXPECT_EQ(unfold_dock(before), std::nullopt); // not folded: nothing

    // The first size is unscaled and the second is multiplied by the scale: a strip of 36 at scale
    // 2 is 72 high, with the width of 760 kept.
    EXPECT_EQ(fold_dock(before, { 760, 1040 }, 2, 36), (DockResize { { 240, 36 }, { 760, 72 } }));
    EXPECT_EQ(before, (shell::Size { 760, 1040 }));
    // The page folds again after a reload while still folded.
    EXPECT_EQ(fold_dock(before, { 760, 72 }, 2, 300), (DockResize { { 240, 120 }, { 760, 240 } }));
    // Had the second fold stored its own input, unfolding would bring back the 72-high strip
    // instead of the full 1040.
    EXPECT_EQ(before, (shell::Size { 760, 1040 }));

    EXPECT_EQ(unfold_dock(before), (DockResize { { 240, 120 }, { 760, 1040 } }));
    EXPECT_EQ(before, std::nullopt);
    EXPECT_EQ(unfold_dock(before), std::nullopt);
}

// The work area equals the whole geometry here, so these cases do not tell which of the two the
// placement reads.
shell::Monitor monitor(shell::Rect geometry, int scale = 1) { return { .geometry = geometry, .work_area = geometry, .scale_factor = scale }; }

TEST(DockGeometryTest, the_dock_goes_beside_the_meter_on_the_meter_s_monitor)
{
    // The gap is 8 times the scale of the meter's monitor: 100 + 400 + 8 = 508 at scale 1, and
    // 2000 + 400 + 16 = 2416 at scale 2. On the left it is 1500 - 8 - 380 = 1112. If neither side
    // fits, x is 1920 - 800 = 1120, and a dock wider than the monitor starts at its left edge.
    auto const left_screen = monitor({ 0, 0, 1920, 1080 });
    auto const right_screen = monitor({ 1920, 0, 2560, 1440 }, 2);
    struct Case {
        char const* name;
        shell::Rect meter;
        shell::Monitor meter_monitor;
        shell::Monitor dock_monitor;
        shell::Size dock;
        std::optional<shell::Point> place;
    } const cases[] = {
        { "already on the meter's monitor", { 100, 100, 400, 300 }, left_screen, left_screen, { 380, 520 }, std::nullopt },
        { "right of the meter", { 100, 100, 400, 300 }, left_screen, right_screen, { 380, 520 }, shell::Point { 508, 100 } },
        { "the gap follows the scale", { 2000, 50, 400, 300 }, right_screen, left_screen, { 380, 520 }, shell::Point { 2416, 50 } },
        { "against the right edge: to its left", { 1500, 100, 420, 300 }, left_screen, right_screen, { 380, 520 }, shell::Point { 1112, 100 } },
        { "neither side fits: inside the right edge", { 300, 100, 1400, 300 }, left_screen, right_screen, { 800, 520 }, shell::Point { 1120, 100 } },
        { "never past the left edge", { 0, 100, 1900, 300 }, left_screen, right_screen, { 2000, 520 }, shell::Point { 0, 100 } },
        { "the top stays inside the monitor", { 100, 900, 400, 300 }, left_screen, right_screen, { 380, 520 }, shell::Point { 508, 560 } },
        { "above the monitor's top", { 100, -50, 400, 300 }, left_screen, right_screen, { 380, 520 }, shell::Point { 508, 0 } },
        { "sums past the 32-bit range stop at its ends",
            { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 10 },
            monitor({ std::numeric_limits<int>::max() - 10, 0, std::numeric_limits<int>::max(), 100 }), left_screen, { 5, 5 },
            shell::Point { std::numeric_limits<int>::max(), 95 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_beside_meter(c.meter, c.meter_monitor, c.dock_monitor, c.dock), c.place);
    }
}

}
}
