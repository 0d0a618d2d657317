/*
 * Checks the geometry that places overlay pieces and the bar. The single-axis snap, the scaled
 * distance and the choice of monitor are tested alone first, then together through snapped_place,
 * whose scene carries the options, the piece, its neighbours and the work areas. The bar's opening
 * place and the overlap rule follow. Coordinates near the ends of 32 bits appear throughout the
 * tables because results must clamp rather than wrap.
 */
#include "layout/snapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace ky::layout {
namespace {

using shell::Point;
using shell::Rect;
using shell::Size;

constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

TEST(LayoutSnapping, a_piece_takes_the_nearest_candidate_within_the_distance_else_the_grid)
{
    // A distance of 0 turns snapping off and a grid of 0 means no grid. Spans are a start and a
    // length, not a start and an end: { 1608, 300 } ends at 1908, 12 px short of the screen's
    // 1920, so it moves to 1620.
    struct Case {
        char const* name;
        std::int32_t distance;
        std::uint32_t grid;
        Span piece;
        std::optional<Span> monitor;
        std::vector<Span> others;
        std::int32_t expected;
    };
    // Against the span { 200, 300 }, a piece 100 long has these candidates: 100 ends where the
    // span starts, 200 aligns the starts, 300 centres it (200 + 150 - 50), 400 aligns the ends and
    // 500 starts where the span ends. The screen offers its start, centre and end.
    Span const screen { 0, 1920 };
    // An exact hit on a candidate counts even at distance 0, so 37 stays put although grid 16
    // would give 32. Equal distances are settled by order: the screen first, then pieces as
    // listed, and within a piece its start or end before its centre. For example, 125 lies 25 px
    // from both 100 and 150 and goes to 100. In the last row the piece is 110 px past the start,
    // which rounds to one step of 200, 50 beyond I32_MAX, and is held there.
    Case const cases[] = {
        { "12 px from the screen's start snaps to it", 12, 0, { 12, 300 }, screen, {}, 0 },
        { "13 px from it does not", 12, 0, { 13, 300 }, screen, {}, 13 },
        { "13 px goes to the grid when there is one", 12, 16, { 13, 300 }, screen, {}, 16 },
        { "12 px from the screen's end", 12, 0, { 1608, 300 }, screen, {}, 1620 },
        { "centred on the screen", 12, 0, { 800, 300 }, screen, {}, 810 },
        { "grid 16, 23 past the start rounds down", 0, 16, { 23, 300 }, screen, {}, 16 },
        { "grid 16, 24 past the start rounds half away from zero", 0, 16, { 24, 300 }, screen, {}, 32 },
        { "the grid counts from the work area's start", 0, 16, { 124, 300 }, Span { 100, 1820 }, {}, 132 },
        { "half away from zero below the start too", 0, 16, { -24, 300 }, screen, {}, -32 },
        { "without a monitor no grid applies", 0, 16, { 23, 300 }, std::nullopt, {}, 23 },
        { "without a monitor another piece's edge still counts", 12, 16, { 410, 300 }, std::nullopt, { { 100, 300 } }, 400 },
        { "right after another piece", 12, 0, { 505, 100 }, screen, { { 200, 300 } }, 500 },
        { "right before another piece", 12, 0, { 95, 100 }, screen, { { 200, 300 } }, 100 },
        { "ends aligned with another piece", 12, 0, { 395, 100 }, screen, { { 200, 300 } }, 400 },
        { "centred on another piece", 12, 0, { 305, 100 }, screen, { { 200, 300 } }, 300 },
        { "snap off keeps a place that lies on a candidate, grid or not", 0, 16, { 37, 100 }, screen, { { 0, 37 } }, 37 },
        { "a tie between the screen and a piece goes to the screen", 12, 0, { 10, 100 }, screen, { { 20, 50 } }, 0 },
        { "a tie inside one piece: its start before its centre", 30, 0, { 125, 100 }, std::nullopt, { { 100, 200 } }, 100 },
        { "a tie inside one piece: its end before its centre", 30, 0, { 175, 100 }, std::nullopt, { { 100, 200 } }, 200 },
        { "a tie between two pieces goes to the first listed", 12, 0, { 105, 10 }, std::nullopt, { { 100, 500 }, { 110, 500 } }, 100 },
        { "a size below 1 counts as 1", 12, 0, { 1915, 0 }, screen, {}, 1919 },
        { "a grid line past 32 bits lands on the end", 0, 200, { I32_MAX - 40, 10 }, Span { I32_MAX - 150, 1000 }, {}, I32_MAX },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snap_axis(c.distance, c.grid, c.piece, c.monitor, c.others), c.expected);
    }
}

TEST(LayoutSnapping, the_snap_distance_is_12_px_at_the_window_scale)
{
    // The result is 12 times the scale, rounded half away from zero and held within 32 bits. A
    // missing scale counts as 1, and NaN gives 0, the same as snapping off.
    struct Case {
        bool snap;
        std::optional<double> scale;
        std::int32_t distance;
    };
    Case const cases[] = {
        { false, 2.0, 0 },
        { true, std::nullopt, 12 },
        { true, 1.0, 12 },
        { true, 2.0, 24 },
        { true, 1.125, 14 }, // 13.5, half away from zero
        { true, std::numeric_limits<double>::quiet_NaN(), 0 },
        { true, 1e300, I32_MAX },
        { true, -1.0, -12 }, // nothing lies within a negative distance
    };
    for (auto const& c : cases) {
        // -99 labels a missing scale, as no row uses it as a real one.
        SCOPED_TRACE(c.scale.value_or(-99));
        EXPECT_EQ(snap_distance(c.snap, c.scale), c.distance);
    }
}

TEST(LayoutSnapping, the_nearest_monitor_is_the_one_nearest_the_piece_centre)
{
    // The two areas meet at x = 1920. A piece at 1870, 100 wide, has its centre exactly there and
    // is at distance 0 from both, so list order decides.
    std::vector<Rect> const two { { 0, 0, 1920, 1040 }, { 1920, 0, 1920, 1040 } };
    struct Case {
        char const* name;
        std::vector<Rect> areas;
        Rect piece;
        std::optional<std::size_t> nearest;
    };
    // Distance runs from the piece's centre to the area, not to the area's centre. In the last row
    // the two areas lie almost 2^32 px apart, a difference that does not fit 32 bits.
    Case const cases[] = {
        { "no monitors", {}, { 0, 0, 10, 10 }, std::nullopt },
        { "one monitor, far away", { { 0, 0, 1920, 1040 } }, { 9000, 9000, 10, 10 }, 0 },
        { "centre inside the second", two, { 1900, 100, 100, 100 }, 1 },
        { "centre inside the first", two, { 1850, 100, 100, 100 }, 0 },
        { "centre on the shared edge: both at 0, the first wins", two, { 1870, 100, 100, 100 }, 0 },
        { "right of both", two, { 5000, 100, 100, 100 }, 1 },
        { "below the second, nearer to it", { { 0, 0, 1000, 1000 }, { 1000, 1000, 1000, 1000 } }, { 1500, 2500, 10, 10 }, 1 },
        { "the far ends of 32 bits", { { std::numeric_limits<int>::min(), 0, 1, 1 }, { I32_MAX - 1, 0, 1, 1 } }, { I32_MAX - 10, 0, 2, 2 }, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_monitor(c.areas, c.piece), c.nearest);
    }
}

TEST(LayoutSnapping, the_axes_snap_on_their_own)
{
    // On x, the other piece ends at 500 + 500 = 1000, 8 px from 1008, so the piece snaps. On y, no
    // candidate lies within 12 px of 700, so it stays.
    SnapScene scene {
        .options = { .snap = true, .grid = 0 },
        .piece = { 1008, 700, 200, 100 },
        .scale = 1.0,
        .others = { { 500, 50, 500, 100 } },
        .work_areas = { { 0, 0, 1920, 1040 } },
    };
    EXPECT_EQ(snapped_place(scene), (Point { 1000, 700 })) << "right after the other piece although it lies far above";

    // The scene is reused and changed step by step, so later expectations depend on what earlier
    // steps left in it.
    scene.work_areas.clear();
    scene.options = { .snap = false, .grid = 16 };
    scene.piece = { 23, 23, 10, 10 };
    EXPECT_EQ(snapped_place(scene), (Point { 23, 23 })) << "no monitor, no grid";

    // Snap off and grid 16 carry over from the step above. The grid starts at 1920 on x: 23 px
    // past it rounds to 16, while 24 on y rounds up to 32.
    scene.work_areas = { { 0, 0, 1920, 1040 }, { 1920, 0, 1920, 1040 } };
    scene.piece = { 1920 + 23, 24, 10, 10 };
    EXPECT_EQ(snapped_place(scene), (Point { 1920 + 16, 32 })) << "the grid of the monitor the piece is on";

    scene.options = { .snap = true, .grid = 0 };
    // The old neighbour has to go: it starts at y = 50, so a piece 10 high would fit right before
    // it at 40, only 15 px from 25 and within the doubled distance.
    scene.others.clear();
    scene.scale = 2.0;
    scene.piece = { 1920 + 24, 25, 10, 10 };
    EXPECT_EQ(snapped_place(scene), (Point { 1920, 25 })) << "24 px snaps at scale 2, 25 does not";
}

TEST(LayoutSnapping, the_bar_opens_at_the_first_free_height_in_the_top_half)
{
    // The bar is centred at (1920 - 960) / 2 = 480 and tries 24, 60, 96, 132 and so on, in steps
    // of 36. A band down to 100 still covers 96, so 132 is the first free height; a band ending at
    // 96 leaves 96 free.
    Rect const work { 0, 0, 1920, 1040 };
    Size const bar { 960, 72 };
    struct Case {
        char const* name;
        Rect work;
        double scale;
        Size bar;
        std::vector<Rect> obstacles;
        Point place;
    };
    // When the search finds nothing, the result is the top margin even though it is covered. With
    // the band down to 500, the try at 492 still overlaps and the next, 528, is past the middle at
    // 520.
    Case const cases[] = {
        { "nothing in the way: the top margin", work, 1.0, bar, {}, { 480, 24 } },
        { "the margin follows the scale, truncated", work, 1.5, bar, {}, { 480, 36 } },
        { "on a second monitor", { 1920, 100, 1920, 1040 }, 1.0, bar, {}, { 2400, 124 } },
        { "below a band of windows, in steps of half the bar", work, 1.0, bar, { { 0, 0, 1920, 100 } }, { 480, 132 } },
        { "a band ending where a step starts does not overlap", work, 1.0, bar, { { 0, 0, 1920, 96 } }, { 480, 96 } },
        { "a window beside the bar's column is no obstacle", work, 1.0, bar, { { 0, 0, 480, 1040 }, { 1440, 0, 480, 1040 } }, { 480, 24 } },
        { "nothing free in the top half: the top margin", work, 1.0, bar, { { 0, 0, 1920, 500 } }, { 480, 24 } },
        { "a work area too low for the bar: the top margin", { 0, 0, 1920, 150 }, 1.0, bar, { { 0, 0, 1920, 40 } }, { 480, 24 } },
        { "a bar 3 px high steps 1 px", work, 1.0, { 960, 3 }, { { 0, 0, 1920, 26 } }, { 480, 26 } },
        { "a bar wider than the screen", { 0, 0, 800, 600 }, 1.0, bar, {}, { -80, 24 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bar_place(c.work, c.scale, c.bar, c.obstacles), c.place);
    }
}

TEST(LayoutSnapping, rectangles_overlap_only_when_they_share_pixels)
{
    // Far edges are exclusive: a covers pixels 0 to 9, so a rectangle starting at 10 only touches
    // it. The last check has the other rectangle wholly inside, where no corner of a lies within
    // it.
    Rect const a { 0, 0, 10, 10 };
    EXPECT_TRUE(overlaps(a, { 9, 9, 10, 10 }));
    EXPECT_FALSE(overlaps(a, { 10, 0, 10, 10 }));
    EXPECT_FALSE(overlaps(a, { 0, 10, 10, 10 }));
    EXPECT_FALSE(overlaps(a, { -10, 0, 10, 10 }));
    EXPECT_TRUE(overlaps(a, { 2, 2, 2, 2 }));
}

}
}
