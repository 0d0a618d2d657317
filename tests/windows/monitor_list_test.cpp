/*
 * Checks how the platform's monitors become the list that pages get: primary first, each entry
 * with its index in the platform's order and the side of the primary on which it lies. The number
 * shown to users is counted separately and starts at 1 with the primary. Without a primary the
 * order stays and no side is given.
 */
#include "windows/monitor_list.h"

#include "support/monitors.h"

#include <gtest/gtest.h>

namespace ky::windows {
namespace {

using nlohmann::json;
using test::monitor;

// The object is compared by keys and values, so the order of the fields here does not matter, but
// an extra or missing key fails.
json entry(std::size_t index, std::string name, shell::Rect g, bool primary, std::string side, double scale = 1.0)
{
    return { { "index", index }, { "name", std::move(name) }, { "x", g.x }, { "y", g.y }, { "width", g.width }, { "height", g.height },
        { "scaleFactor", scale }, { "isPrimary", primary }, { "side", std::move(side) } };
}

TEST(MonitorList, one_named_primary_monitor)
{
    std::vector<shell::Monitor> const monitors { monitor("DUMMY0", { 0, 0, 1920, 1080 }, true) };
    EXPECT_EQ(monitor_entries(monitors), json::array({ entry(0, "DUMMY0", { 0, 0, 1920, 1080 }, true, "") }));
}

TEST(MonitorList, the_primary_comes_first_and_the_others_name_their_side)
{
    shell::Rect const primary { 0, 0, 2560, 1440 };
    struct Case {
        char const* name;
        shell::Rect other;
        char const* side;
    };
    // Touching edges count as beside: −1920 + 1920 = 0 is the primary's left edge. Left and right
    // are decided before above and below, so the corner at 2560,1440 reads "right". Overlapping
    // monitors have no side.
    Case const cases[] = {
        { "left, same height", { -1920, 0, 1920, 1440 }, "left" },
        { "right", { 2560, 200, 1920, 1080 }, "right" },
        { "diagonal right and below reads right", { 2560, 1440, 1920, 1080 }, "right" },
        { "below", { 0, 1440, 1920, 1080 }, "below" },
        { "above", { 100, -1080, 1920, 1080 }, "above" },
        { "overlapping", { 100, 100, 1920, 1080 }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<shell::Monitor> const monitors { monitor("OTHER", c.other), monitor("MAIN", primary, true, 2) };
        // MAIN is passed second, so it moves to the front but keeps index 1. The index must still
        // find the monitor in the platform's own list.
        EXPECT_EQ(monitor_entries(monitors), json::array({ entry(1, "MAIN", primary, true, "", 2.0), entry(0, "OTHER", c.other, false, c.side) }));
    }
}

TEST(MonitorList, unnamed_monitors_and_no_primary)
{
    std::vector<shell::Monitor> const monitors { monitor("A", { 0, 0, 100, 100 }), monitor("B", { 100, 0, 100, 100 }), monitor("", { 200, 0, 100, 100 }) };
    auto const entries = monitor_entries(monitors);
    ASSERT_EQ(entries.size(), 3u);
    // A monitor without a name is called after its place counted from one: index 2 gives 3.
    EXPECT_EQ(entries[2]["name"], "Display 3");
    for (auto const& e : entries) {
        EXPECT_EQ(e["isPrimary"], false);
        EXPECT_EQ(e["side"], "");
    }
    EXPECT_EQ(entries[0]["index"], 0) << "without a primary the platform's order stays";
    // No monitors give an empty array and not null, so a page can loop over it.
    EXPECT_EQ(monitor_entries({}), json::array());
}

TEST(MonitorList, sides_of_far_away_monitors_do_not_wrap)
{
    // The primary's right edge, 2147483600, still fits in 32 bits, but the distance between the
    // two monitors, about 4.29 billion, does not. Subtracting in 32 bits would wrap to 1296 and
    // turn left into right.
    shell::Rect const primary { 2147483000, 0, 600, 100 };
    EXPECT_EQ(monitor_side({ -2147483000, 0, 100, 100 }, primary, false), "left");
    EXPECT_EQ(monitor_side({ 0, 0, 100, 100 }, std::nullopt, false), "");
}

TEST(MonitorList, numbers_count_from_the_primary)
{
    std::vector<shell::Monitor> const monitors { monitor("A", { 0, 0, 100, 100 }), monitor("B", { 100, 0, 100, 100 }, true) };
    // The primary at index 1 gets number 1 and the other moves to 2. Index 2 is past the end and
    // gives no number, while primary_monitor returns an index and not a number.
    EXPECT_EQ(monitor_number(monitors, 1), 1u);
    EXPECT_EQ(monitor_number(monitors, 0), 2u);
    EXPECT_EQ(monitor_number(monitors, 2), std::nullopt);
    EXPECT_EQ(primary_monitor(monitors), 1u);
}

}
}
