/*
 * Checks how the snap flag and the grid step are read from kept text and written back to it.
 * Reading takes an optional string and does not fail: anything but "false" means snap on, and an
 * unreadable grid means 0.
 */
#include "layout/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace ky::layout {
namespace {

TEST(LayoutOptions, snapping_is_off_only_for_the_exact_text_false)
{
    struct Case {
        std::optional<std::string> kept;
        bool snap;
    };
    Case const cases[] = {
        { std::nullopt, true },
        { "true", true },
        { "false", false },
        { "False", true },
        { "", true },
        { " false", true },
        { "0", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kept.value_or("<none>"));
        EXPECT_EQ(read_snap(c.kept), c.snap);
    }
}

TEST(LayoutOptions, the_grid_reads_as_an_unsigned_step_of_at_most_200)
{
    // Clamping applies only to numbers that parse as 32 bits: 4294967295 becomes 200, while
    // 4294967296 becomes 0. A single leading plus is accepted.
    struct Case {
        std::optional<std::string> kept;
        std::uint32_t grid;
    };
    Case const cases[] = {
        { std::nullopt, 0 },
        { "", 0 },
        { "abc", 0 },
        { "0", 0 },
        { "8", 8 },
        { "+16", 16 },
        { "200", 200 },
        { "201", 200 },
        { "999", 200 },
        { "4294967295", 200 },
        { "4294967296", 0 }, // past 32 bits: unreadable
        { "-8", 0 },
        { "+-8", 0 },
        { "++8", 0 },
        { "8.5", 0 },
        { " 8", 0 },
        { "8 ", 0 },
        { "0x10", 0 },
    };
    for (auto const& c : cases) {
        // The label keeps a missing value apart from an empty text in failure output.
        SCOPED_TRACE(c.kept.value_or("<none>"));
        EXPECT_EQ(read_grid(c.kept), c.grid);
    }
}

TEST(LayoutOptions, the_kept_texts_read_back_as_written)
{
    EXPECT_EQ(snap_text(true), "true");
    EXPECT_EQ(snap_text(false), "false");
    struct Case {
        std::uint64_t grid;
        char const* text;
    };
    Case const cases[] = { { 0, "0" }, { 16, "16" }, { 200, "200" }, { 500, "200" }, { 4294967295u, "200" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.grid);
        EXPECT_EQ(grid_text(c.grid), c.text);
        // The clamp happens on writing too: 500 is kept as "200" and reads back as 200, so the
        // round trip yields the smaller of grid and MAX_GRID.
        EXPECT_EQ(read_grid(grid_text(c.grid)), std::min<std::uint64_t>(c.grid, MAX_GRID));
    }
}

}
}
