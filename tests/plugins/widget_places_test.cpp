/*
 * Checks how a place is chosen for a widget that has none yet. One function puts it beside the
 * plugin's open windows, another beside the places kept for its widgets, and a third collects
 * those kept places from the settings. Windows, screens and settings are passed in as plain
 * values, so the rows need no real window.
 */
#include "plugins/places/widget_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace ky::plugins::widgets {
namespace {

// The new x is the sibling's x plus its width plus 6, and y is that sibling's own. In the third
// row the right edges are 320, 500 and 250, so the second sibling wins and gives 506, 200,
// although the first starts further right. A sum beyond the range of int stops at the greatest int
// instead of wrapping.
TEST(WidgetPlaces, a_new_widget_goes_six_pixels_right_of_the_open_sibling_reaching_furthest_right)
{
    struct Case {
        char const* what;
        std::vector<SiblingWindow> siblings;
        std::optional<shell::Point> expected;
    };
    std::vector<Case> const cases {
        { "no siblings: no place", {}, std::nullopt },
        { "one sibling", { { { 100, 50 }, { 80, 40 } } }, shell::Point { 186, 50 } },
        { "the furthest right edge wins, not the furthest right corner",
            { { { 300, 10 }, { 20, 20 } }, { { 100, 200 }, { 400, 30 } }, { { 200, 90 }, { 50, 50 } } }, shell::Point { 506, 200 } },
        { "of equal right edges the later one", { { { 100, 10 }, { 100, 20 } }, { { 150, 70 }, { 50, 20 } } }, shell::Point { 206, 70 } },
        { "negative places", { { { -500, -30 }, { 100, 20 } } }, shell::Point { -394, -30 } },
        { "an edge at the end of the plane stays a number",
            { { { std::numeric_limits<int>::max() - 10, 5 }, { 100, 20 } } }, shell::Point { std::numeric_limits<int>::max(), 5 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(place_beside(c.siblings), c.expected) << c.what;
}

// A kept place has no size, so the step is a fixed 102 pixels, to the right if there is room and
// otherwise to the left. On a screen 1920 wide, 1722 gives 1824, the last x that fits; 1723 would
// give 1825 and so goes to 1621.
TEST(WidgetPlaces, a_new_widget_goes_beside_the_thickest_cluster_of_kept_places_inside_its_screen)
{
    std::vector<shell::Rect> const screen { { 0, 0, 1920, 1040 } };
    // The second area begins where the first ends. A place at 1900 lies in the first, so the
    // widget turns left to 1798 instead of crossing over to 2002.
    std::vector<shell::Rect> const two { { 0, 0, 1920, 1040 }, { 1920, 0, 1280, 1024 } };
    struct Case {
        char const* what;
        // The place with the most others within 400 pixels wins, the left one on a tie. With 100,
        // 500 and 900 the middle one has two neighbours and the outer ones have one each, hence
        // 602.
        std::vector<shell::Point> places;
        std::vector<shell::Rect> areas;
        std::optional<shell::Point> expected;
    };
    std::vector<Case> const cases {
        { "no places: no place", {}, screen, std::nullopt },
        { "two near ones outweigh a far one; of the tie the left one", { { 100, 100 }, { 150, 120 }, { 2000, 100 } }, screen, shell::Point { 202, 100 } },
        { "the order of the places does not matter", { { 2000, 100 }, { 150, 120 }, { 100, 100 } }, screen, shell::Point { 202, 100 } },
        { "near the right edge it goes left", { { 1800, 100 } }, screen, shell::Point { 1698, 100 } },
        { "exactly room for it on the right", { { 1722, 100 } }, screen, shell::Point { 1824, 100 } },
        { "one pixel short of room goes left", { { 1723, 100 } }, screen, shell::Point { 1621, 100 } },
        { "going left stops at the area's left edge", { { 1950, 10 } }, { { 1920, 0, 200, 100 } }, shell::Point { 1920, 10 } },
        { "on the second screen its own right edge counts", { { 1900, 10 } }, two, shell::Point { 1798, 10 } },
        { "in no area it goes right", { { 5000, 10 } }, two, shell::Point { 5102, 10 } },
        { "without areas it goes right", { { 1800, 100 } }, {}, shell::Point { 1902, 100 } },
        { "exactly 400 px apart is near", { { 500, 0 }, { 900, 0 }, { 100, 0 } }, screen, shell::Point { 602, 0 } },
        { "far corners do not overflow", { { std::numeric_limits<int>::min(), std::numeric_limits<int>::min() }, { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() } },
            {}, shell::Point { std::numeric_limits<int>::min() + 102, std::numeric_limits<int>::min() } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(place_near_kept(c.places, c.areas), c.expected) << c.what;
}

// The id must match up to the next dot, so "clockwork" does not count for "clock", and the keys
// for sizes and plugin windows are passed over. Blanks and a plus sign are accepted; one number
// too large for an int drops the whole place.
TEST(WidgetPlaces, only_readable_places_of_the_plugins_own_widgets_count_as_kept)
{
    config::SettingsMap const settings {
        { "dpsMeter.pluginWidget.clock.a", "10,20" },
        { "dpsMeter.pluginWidget.clock.b", " -5 , +7 " },
        { "dpsMeter.pluginWidget.clock.c", "nonsense" },
        { "dpsMeter.pluginWidget.clock.d", "1,99999999999" },
        { "dpsMeter.pluginWidget.clockwork.a", "1,1" },
        { "dpsMeter.pluginWidgetSize.clock.a", "300,200,17" },
        { "dpsMeter.pluginWindow.clock", "2,2" },
    };
    auto places = kept_places_of(settings, "clock");
    // Sorted so that the test does not depend on the order in which the places are collected.
    // Comparing x is enough, as the two differ there.
    std::ranges::sort(places, [](shell::Point a, shell::Point b) { return a.x < b.x; });
    EXPECT_EQ(places, (std::vector<shell::Point> { { -5, 7 }, { 10, 20 } }));
}

}
}
