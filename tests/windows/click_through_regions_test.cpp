/*
 * Checks the regions of a click-through window that still take clicks. physical_regions converts
 * regions to whole pixels at a scale, and set_click_through_regions applies the result to a window
 * of the fake shell. The second group reads the window's clickable areas back after every change,
 * because each setting must replace the one before.
 */
#include "windows/click_through_regions.h"

#include "support/fake_shell.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace ky::windows {
namespace {

using shell::Rect;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(PhysicalRegions, rounds_outwards_at_the_scale_and_drops_what_holds_no_pixel)
{
    struct Case {
        char const* name;
        std::vector<Region> regions;
        double scale;
        std::vector<Rect> expected;
    };
    // Edges are rounded, not widths: at scale 1.5 the left edge 10.2 becomes 15.3 and goes down to
    // 15, the right edge 30.2 becomes 45.3 and goes up to 46, so the width is 31. The far-off
    // region runs from INT_MIN to INT_MAX, a span too wide for an int, so its width is cut to
    // INT_MAX.
    Case const cases[] = {
        { "a region at scale 1.5", { { 10.2, 0, 20, 10 } }, 1.5, { { 15, 0, 31, 15 } } },
        { "width 0 is dropped", { { 10, 10, 0, 5 }, { 1, 2, 3, 4 } }, 1.0, { { 1, 2, 3, 4 } } },
        { "a negative height is dropped", { { 10, 10, 5, -5 } }, 1.0, {} },
        { "a region with a value that is not finite is dropped", { { NaN, 0, 10, 10 }, { 0, 0, INF, 10 }, { 0, 0, 10, -INF } }, 1.0, {} },
        { "a scale that is not positive counts as 1", { { 1.5, 1.5, 2, 2 } }, 0.0, { { 1, 1, 3, 3 } } },
        { "a scale that is not a number counts as 1", { { 1, 1, 2, 2 } }, NaN, { { 1, 1, 2, 2 } } },
        { "far-off edges saturate and the width keeps to an int", { { -1e12, 0, 2e12, 10 } }, 1.0, { { INT_MIN, 0, INT_MAX, 10 } } },
        { "the order given is kept", { { 5, 5, 1, 1 }, { 0, 0, 1, 1 } }, 2.0, { { 10, 10, 2, 2 }, { 0, 0, 2, 2 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physical_regions(c.regions, c.scale), c.expected);
    }
}

TEST(SetClickThroughRegions, shapes_the_window_and_the_last_setting_wins)
{
    shell::FakeShell shell;
    ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = "fp-pin" }));
    // Asks the shell again on each call, so it shows the latest state. An absent value means
    // clicks are taken everywhere, an empty list nowhere.
    auto areas = [&] { return shell.window("fp-pin")->clickable_areas; };

    EXPECT_TRUE(set_click_through_regions(shell, "fp-pin", true, std::vector<Region> { { 10.2, 0, 20, 10 } }, 1.5));
    EXPECT_EQ(areas(), (std::vector<Rect> { { 15, 0, 31, 15 } }));

    EXPECT_TRUE(set_click_through_regions(shell, "fp-pin", true, std::vector<Region> {}, 1.0));
    EXPECT_EQ(areas(), std::vector<Rect> {}) << "an empty list lets every click through";

    // Sets a region first, so that the empty list expected next can only come from the second
    // call.
    EXPECT_TRUE(set_click_through_regions(shell, "fp-pin", true, std::vector<Region> { { 0, 0, 5, 5 } }, 1.0));
    EXPECT_TRUE(set_click_through_regions(shell, "fp-pin", true, std::nullopt, 1.0));
    EXPECT_EQ(areas(), std::vector<Rect> {}) << "plain click-through replaces the regions";

    EXPECT_TRUE(set_click_through_regions(shell, "fp-pin", false, std::vector<Region> { { 0, 0, 5, 5 } }, 1.0));
    EXPECT_EQ(areas(), std::nullopt) << "off takes clicks everywhere, whatever list comes with it";
}

TEST(SetClickThroughRegions, answers_false_for_a_window_that_does_not_exist)
{
    shell::FakeShell shell;
    EXPECT_FALSE(set_click_through_regions(shell, "damage-numbers", true, std::nullopt, 1.0));
}

}
}
