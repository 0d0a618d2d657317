/*
 * Checks how a plugin window's kept position is read from text and whether it still suits the
 * present monitors. read_window_place turns "x,y" into a point or none, and usable_window_place
 * then returns that point unchanged or drops it; it never moves a window to make it fit.
 */
#include "plugins/places/plugin_window_place.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::plugins {
namespace {

using Areas = std::vector<shell::Rect>;

TEST(PluginWindowPlaceTest, a_kept_place_reads_as_two_trimmed_32_bit_numbers)
{
    // Blanks around either number and one leading sign are accepted. The upper end is exact:
    // 2147483647 is read, while 2147483648 gives none rather than wrapping or being clamped.
    struct Case {
        std::optional<char const*> kept;
        std::optional<shell::Point> place;
    } const cases[] = {
        { "10,20", shell::Point { 10, 20 } },
        { " -5 ,\t+7 ", shell::Point { -5, 7 } },
        { "-2147483648,2147483647", shell::Point { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() } },
        { "0,0", shell::Point { 0, 0 } },
        { "2147483648,0", std::nullopt },
        { "1;2", std::nullopt },
        { "1,2,3", std::nullopt },
        { "1.5,2", std::nullopt },
        { "+-1,2", std::nullopt },
        { ",", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        std::optional<std::string> kept;
        if (c.kept)
            kept = *c.kept;
        EXPECT_EQ(read_window_place(kept), c.place) << kept.value_or("(missing)");
    }
    EXPECT_EQ(read_window_place(window_place_text({ -1920, 44 })), (shell::Point { -1920, 44 }));
}

TEST(PluginWindowPlaceTest, a_place_off_every_work_area_is_ignored)
{
    // Two monitors side by side; the left one has a 40 px panel at its bottom.
    Areas const areas = { { 0, 0, 1920, 1040 }, { 1920, 0, 1280, 1024 } };
    // The top edge must lie at least 32 above an area's bottom: 1040 - 1008 = 32 passes, 1009
    // leaves 31. Across, 48 pixels must show: -352 + 400 = 48 passes, and 3153 leaves 3200 - 3153
    // = 47. A 30 pixel window at -10 shows 20, less than its whole width. The last two rows need
    // sums wider than 32 bits: the largest int plus 400 would overflow, and -2147483000 +
    // 2147483647 leaves 647 pixels visible.
    struct Case {
        char const* name;
        shell::Point place;
        std::optional<int> width;
        bool kept;
    } const cases[] = {
        { "inside the first", { 100, 100 }, 400, true },
        { "on the second monitor", { 2500, 900 }, 400, true },
        { "top edge exactly 32 above the panel", { 100, 1008 }, 400, true },
        { "top edge less than 32 above every bottom", { 100, 1009 }, 400, false },
        { "above every top", { 100, -1 }, 400, false },
        { "48 px across the left edge", { -352, 100 }, 400, true },
        { "47 px across the left edge", { -353, 100 }, 400, false },
        { "47 px across the right edge", { 3153, 100 }, 400, false },
        { "a window narrower than 48 px needs to be wholly across", { -10, 100 }, 30, false },
        { "a narrow window wholly inside", { 0, 100 }, 30, true },
        { "an unknown width counts as 240", { -193, 100 }, std::nullopt, false },
        { "an unknown width counts as 240, 48 across", { -192, 100 }, std::nullopt, true },
        { "far past the 32-bit range's ends", { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() }, 400, false },
        { "a huge window reaching in from far left", { -2147483000, 0 }, std::numeric_limits<int>::max(), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = usable_window_place(c.place, c.width, areas);
        EXPECT_EQ(kept.has_value(), c.kept);
        if (kept)
            EXPECT_EQ(*kept, c.place);
    }
}

TEST(PluginWindowPlaceTest, without_work_areas_the_place_is_kept_and_without_a_place_there_is_none)
{
    // Unknown areas and an empty list differ: with none given there is nothing to judge by and the
    // place stands, while an empty list has no area that could hold it.
    EXPECT_EQ(usable_window_place(shell::Point { -5000, -5000 }, 400, std::nullopt), (shell::Point { -5000, -5000 }));
    EXPECT_EQ(usable_window_place(shell::Point { 10, 10 }, 400, Areas {}), std::nullopt);
    EXPECT_EQ(usable_window_place(std::nullopt, 400, Areas { { 0, 0, 100, 100 } }), std::nullopt);
}

}
}
