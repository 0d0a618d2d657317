/*
 * Checks resizing a window while its top, middle or bottom stays in place. plan_anchored_resize is
 * tested as a plain calculation from facts to a new top, and physical_at_scale and clamp_pixels as
 * the conversion to whole pixels. The fixture tests then run resize_keeping_anchor against a fake
 * shell and read back the calls it received. A plan with applied false, or without a new top,
 * means the size changes and the position does not.
 */
#include "windows/anchored_resize.h"

#include "support/fake_shell.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::windows {
namespace {

using config::MeterAnchor;
using shell::Point;
using shell::Rect;

// Left, top, width and height. A top may go no lower than 1040 - 32 = 1008 in this area.
constexpr Rect WORK_AREA { 0, 0, 1920, 1040 };

TEST(AnchoredResize, plans_where_the_top_goes)
{
    // The wanted top is the old one plus the height lost, or half of it for Middle. The half is
    // cut towards zero: 41 gives 20 either way, so 200 becomes 220 or 180. The result is then held
    // inside a work area: 950 + 200 = 1150 becomes 1008, and 50 - 100 = -50 becomes 0. If that
    // equals the current top, no move is planned.
    struct Case {
        char const* name;
        AnchorFacts facts;
        AnchorPlan expected;
    };
    // A kept height of 0 stands for none known, since the flag is derived from kept > 0.
    auto facts = [](Point position, std::uint32_t height, MeterAnchor anchor, std::int32_t kept, std::vector<Rect> areas = { WORK_AREA }) {
        return AnchorFacts { .position = position, .size = { 300, height }, .anchor = anchor, .kept_height_known = kept > 0, .kept_height = kept, .work_areas = std::move(areas) };
    };
    // Same facts as the first case below apart from the flag, so only being minimized can change
    // the plan.
    auto minimized = facts({ 100, 200 }, 260, MeterAnchor::Bottom, 300);
    minimized.minimized = true;
    // In the case with two areas the wanted top is 400: the area 262 high could offer only 230,
    // the full one offers 400 itself and wins. With the huge kept height, 200 + 2147483647 - 1 no
    // longer fits 32 signed bits, so the sum needs a wider type before it is limited.
    Case const cases[] = {
        { "bottom, 300 to 260, moves 40 down", facts({ 100, 200 }, 260, MeterAnchor::Bottom, 300), { true, 240 } },
        { "middle, shrinking by 41, moves 20", facts({ 100, 200 }, 259, MeterAnchor::Middle, 300), { true, 220 } },
        { "middle, growing by 41, moves 20 up", facts({ 100, 200 }, 341, MeterAnchor::Middle, 300), { true, 180 } },
        { "top only resizes", facts({ 100, 200 }, 260, MeterAnchor::Top, 300), { true, std::nullopt } },
        { "no kept height only resizes", facts({ 100, 200 }, 260, MeterAnchor::Bottom, 0), { true, std::nullopt } },
        { "growing near a monitor's top stops at the work area's top", facts({ 100, 50 }, 400, MeterAnchor::Bottom, 300), { true, 0 } },
        { "growing at the work area's top does not move", facts({ 100, 0 }, 400, MeterAnchor::Bottom, 300), { true, std::nullopt } },
        { "shrinking stays 32 px above the work area's bottom", facts({ 100, 950 }, 100, MeterAnchor::Bottom, 300), { true, 1008 } },
        { "parked at -32000 is only resized, not applied", facts({ -32000, -32000 }, 260, MeterAnchor::Bottom, 300), { false, std::nullopt } },
        { "a top below -9999 is parked", facts({ 100, -10000 }, 260, MeterAnchor::Bottom, 300), { false, std::nullopt } },
        { "minimized is not applied", minimized, { false, std::nullopt } },
        { "no work areas only resizes", facts({ 100, 200 }, 260, MeterAnchor::Bottom, 300, {}), { true, std::nullopt } },
        { "a work area beside the window is passed over", facts({ 100, 200 }, 260, MeterAnchor::Bottom, 300, { { 1920, 0, 1920, 1040 } }),
            { true, std::nullopt } },
        { "the area nearest the wanted top wins", facts({ 100, 200 }, 100, MeterAnchor::Bottom, 300, { { 0, 0, 1920, 262 }, { 0, 0, 1920, 1040 } }),
            { true, 400 } },
        { "a huge new height stays in range", facts({ 100, 200 }, std::numeric_limits<std::uint32_t>::max(), MeterAnchor::Bottom, 300), { true, 0 } },
        { "a huge kept height stays in range", facts({ 100, 200 }, 1, MeterAnchor::Bottom, std::numeric_limits<std::int32_t>::max()), { true, 1008 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const plan = plan_anchored_resize(c.facts);
        EXPECT_EQ(plan.applied, c.expected.applied);
        EXPECT_EQ(plan.new_top, c.expected.new_top);
    }
}

TEST(AnchoredResize, sizes_are_rounded_and_clamped)
{
    struct Case {
        char const* name;
        LogicalSize size;
        double scale;
        std::optional<PhysicalSize> expected;
    };
    double const infinity = std::numeric_limits<double>::infinity();
    // Scaling comes before rounding: 300.2 at scale 2 is 600.4 and gives 600.
    Case const cases[] = {
        { "half away from zero", { 100.5, 99.4 }, 1, PhysicalSize { 101, 99 } },
        { "scaled", { 300.2, 100 }, 2, PhysicalSize { 600, 200 } },
        { "negative is 0", { -5, 10 }, 1, PhysicalSize { 0, 10 } },
        { "huge is the largest", { 1e300, 1 }, 1, PhysicalSize { 4294967295u, 1 } },
        { "endless is not finite", { infinity, 1 }, 1, std::nullopt },
        { "NaN is not finite", { std::nan(""), 1 }, 1, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physical_at_scale(c.size, c.scale), c.expected);
    }
    // Unlike physical_at_scale, which answers nothing for these values, clamp_pixels always has to
    // give a number.
    EXPECT_EQ(clamp_pixels(std::nan("")), 0u);
    EXPECT_EQ(clamp_pixels(infinity), 4294967295u);
}

class AnchoredResizeShell : public testing::Test {
protected:
    AnchoredResizeShell() { (void)shell.create_window({ .label = "main", .position = Point { 100, 200 }, .size = { 300, 300 } }); }

    // The prefix matches both set_physical_rect and set_physical_size but not the other calls the
    // fake records, so a test can compare the whole list.
    std::vector<std::string> size_calls()
    {
        std::vector<std::string> calls;
        auto const window = shell.window("main");
        for (auto const& call : window->calls) {
            if (call.starts_with("set_physical"))
                calls.push_back(call);
        }
        return calls;
    }

    shell::FakeShell shell;
};

TEST_F(AnchoredResizeShell, moves_and_sizes_in_one_request_and_answers_the_new_height)
{
    // The bottom edge stays at 200 + 300 = 500, so a height of 260 puts the top at 240.
    auto const resized = resize_keeping_anchor(shell, "main", LogicalSize { 300.4, 260 }, MeterAnchor::Bottom, true, 300);
    EXPECT_TRUE(resized.applied);
    EXPECT_EQ(resized.height, 260u);
    // The list holds exactly one entry, so splitting this into a move and a resize would fail.
    EXPECT_EQ(size_calls(), (std::vector<std::string> { "set_physical_rect 100,240 300x260" }));
}

TEST_F(AnchoredResizeShell, a_parked_or_missing_window_is_only_resized)
{
    (void)shell.set_position("main", { -32000, -32000 });
    // The size is already physical, so no scale applies. The resize must still go out, though
    // applied is false.
    auto const resized = resize_keeping_anchor(shell, "main", PhysicalSize { 300, 260 }, MeterAnchor::Bottom, true, 300);
    EXPECT_FALSE(resized.applied);
    EXPECT_EQ(size_calls(), (std::vector<std::string> { "set_physical_size 300x260" }));
    EXPECT_EQ(shell.window("main")->position, (Point { -32000, -32000 }));

    EXPECT_FALSE(resize_keeping_anchor(shell, "gone", PhysicalSize { 300, 260 }, MeterAnchor::Bottom, true, 300).applied);
}

}
}
