/*
 * Tests the geometry and the stacking rules that decide whether another window hides the meter's
 * own. Small functions for overlap, monitors, program names and titles are checked first; two
 * walks over the stacking order are then run on a fake window stack. One walk returns the title of
 * an ordinary window covering at least a third of ours. The other looks for the full-screen window
 * of a frame generation tool, and when it finds one it also asks for ours to be put back on top.
 */
#include "platform/window_stack.h"

#include "support/fake_window_stack.h"

#include <gtest/gtest.h>

#include <functional>

namespace ky::window_stack {
namespace {

using test::FakeWindowStack;
using test::shown_window;

constexpr std::uint64_t OURS = 0x400001;
constexpr std::uint64_t OTHER = 0x600001;
constexpr std::uint32_t OWN_PID = 100;
constexpr std::uint32_t TOOL_PID = 700;

TEST(WindowStack, overlap_and_the_third_rule)
{
    // An area is left, top, width and height, so ours holds 30,000 pixels. Another window starting
    // at 200 shares 100 x 100 = 10,000, and three times that reaches 30,000. Starting at 201 it
    // shares 99 x 100 = 9,900, which falls just short.
    Area const ours { 0, 0, 300, 100 };
    struct Case {
        char const* name;
        Area ours;
        Area other;
        std::int64_t overlap;
        bool third;
    } const cases[] = {
        { "exactly a third", ours, { 200, 0, 100, 100 }, 10'000, true },
        { "a little less than a third", ours, { 201, 0, 100, 100 }, 9'900, false },
        { "covering all of it", ours, { -50, -50, 1000, 1000 }, 30'000, true },
        { "touching the right edge", ours, { 300, 0, 100, 100 }, 0, false },
        { "apart", ours, { 500, 500, 10, 10 }, 0, false },
        { "ours without area counts as 1: an overlap of none is not a third", { 10, 10, 0, 0 }, { 0, 0, 50, 50 }, 0, false },
        { "negative sides share nothing", { 0, 0, -10, 100 }, { 0, 0, 100, 100 }, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlap_area(c.ours, c.other), c.overlap);
        EXPECT_EQ(covers_a_third(c.ours, c.other), c.third);
    }
}

TEST(WindowStack, the_monitor_a_window_belongs_to_and_whether_it_covers_it)
{
    // The two monitors stand side by side and meet at x = 1000. A window belongs to the monitor
    // that holds most of it: from 900 to 2000 it has 100 columns on the first and 1000 on the
    // second. A tie goes to the one listed first, and a window on none goes to the nearest.
    std::vector<Area> const monitors { { 0, 0, 1000, 1000 }, { 1000, 0, 1000, 1000 } };
    struct Case {
        char const* name;
        std::vector<Area> monitors;
        Area window;
        std::optional<Area> monitor;
        // Covering means at least 90 % of the chosen monitor: a height of 900 on 1000 passes and
        // 890 does not. A monitor without area can be chosen but never counts as covered.
        bool covers;
    } const cases[] = {
        { "90 % of the first", monitors, { 0, 0, 1000, 900 }, monitors[0], true },
        { "89 % of the first", monitors, { 0, 0, 1000, 890 }, monitors[0], false },
        { "more of the second than of the first", monitors, { 900, 0, 1100, 1000 }, monitors[1], true },
        { "half of each: the first listed", monitors, { 500, 0, 1000, 1000 }, monitors[0], false },
        { "off every monitor: the nearest", monitors, { 2100, 0, 50, 50 }, monitors[1], false },
        { "above both, nearer the first", monitors, { 100, -300, 50, 50 }, monitors[0], false },
        { "no monitor", {}, { 0, 0, 1000, 1000 }, std::nullopt, false },
        { "a monitor without area", { { 0, 0, 0, 0 } }, { 0, 0, 10, 10 }, Area { 0, 0, 0, 0 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitor_of(c.window, c.monitors), c.monitor);
        EXPECT_EQ(covers_monitor(c.window, c.monitors), c.covers);
    }
}

TEST(WindowStack, frame_generation_tool_by_its_program_name)
{
    // The last part of the path must begin with losslessscaling, in any case; 64 or .exe may
    // follow, or nothing. A folder of that name does not count, and a path ending in a slash has
    // an empty last part.
    struct Case {
        char const* path;
        bool matches;
    } const cases[] = {
        { "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Lossless Scaling\\LosslessScaling.exe", true },
        { "/opt/tools/losslessscaling", true },
        { "LOSSLESSSCALING64.EXE", true },
        { "losslessscalin", false },
        { "Lossless Scaling.exe", false },
        { "C:\\LosslessScaling\\helper.exe", false },
        { "C:\\tools\\LosslessScaling.exe\\", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_lossless_scaling_path(c.path), c.matches);
    }
}

TEST(WindowStack, titles_are_valid_and_cut_to_127_utf16_units)
{
    // One unit below the limit, so the character added to it in the table, which takes two units,
    // would end at 128. It is dropped whole, since half of a surrogate pair is not valid text.
    // After 125 letters the same character ends at 127 and stays.
    std::string const a126(126, 'a');
    struct Case {
        char const* name;
        // A hexadecimal escape runs on for as long as hexadecimal digits follow. In the malformed
        // row the letter p ends it; a letter from a to f in that place would be read as part of
        // the byte.
        std::string raw;
        std::string expected;
    } const cases[] = {
        { "empty", "", "" },
        { "127 units stay", std::string(127, 'a'), std::string(127, 'a') },
        { "the 128th unit goes", std::string(200, 'a'), std::string(127, 'a') },
        { "a character of two units that would end at 128 goes whole", a126 + "\xF0\x9F\x98\x80", a126 },
        { "a character of two units that ends at 127 stays", std::string(125, 'a') + "\xF0\x9F\x98\x80", std::string(125, 'a') + "\xF0\x9F\x98\x80" },
        { "malformed bytes become U+FFFD", "Note\xFFpad", "Note\xEF\xBF\xBDpad" },
        { "Korean text counts one unit per syllable", "\xEC\x95\x84\xEC\x9D\xB4\xEC\x98\xA8", "\xEC\x95\x84\xEC\x9D\xB4\xEC\x98\xA8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(title_text(c.raw), c.expected);
    }
}

// Ours 300 x 100 at the origin, with one window above it.
TEST(WindowStack, which_window_above_ours_counts_as_covering_it)
{
    Area const third { 200, 0, 100, 100 };
    // Starts from a window that does count and alters a single fact, so a row that is not reported
    // is decided by that fact alone.
    auto changed = [&](std::function<void(WindowFacts&)> const& change) {
        auto facts = shown_window(third);
        change(facts);
        return facts;
    };
    // A window that lets all clicks through is ignored, but one that takes the pointer in some
    // part still counts as covering. A window whose place can't be read is passed over.
    struct Case {
        char const* name;
        WindowFacts above;
        bool reported;
    } const cases[] = {
        { "another program's window over a third", shown_window(third), true },
        { "one over a little less", shown_window({ 201, 0, 100, 100 }), false },
        { "hidden", changed([](auto& f) { f.visible = false; }), false },
        { "minimised", changed([](auto& f) { f.minimised = true; }), false },
        { "on another desktop", changed([](auto& f) { f.cloaked = true; }), false },
        { "click-through", changed([](auto& f) { f.input = InputShape::Empty; }), false },
        { "taking the pointer in part", changed([](auto& f) { f.input = InputShape::Partial; }), true },
        { "of our own process", changed([](auto& f) { f.own_process = true; }), false },
        { "without a readable place", changed([](auto& f) { f.area.reset(); }), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowStack desktop;
        // Windows are added from the bottom up, so the second one lies above ours.
        desktop.add(OURS, shown_window({ 0, 0, 300, 100 }, OWN_PID), "Meter");
        desktop.add(OTHER, c.above, "Notes — draft");
        auto title = covering_window_title(desktop, OURS);
        EXPECT_EQ(title, c.reported ? std::optional<std::string>("Notes — draft") : std::nullopt);
    }
}

TEST(WindowStack, covering_walk_takes_the_nearest_window_above_and_never_one_below)
{
    // The lowest window would cover ours entirely but lies below it. Going up from ours, Elsewhere
    // shares no pixel and is passed over, then Nearest qualifies and ends the walk before Top is
    // reached.
    FakeWindowStack desktop;
    desktop.add(0x1, shown_window({ 0, 0, 2000, 2000 }), "Below");
    desktop.add(OURS, shown_window({ 0, 0, 300, 100 }, OWN_PID));
    desktop.add(0x2, shown_window({ 1000, 1000, 10, 10 }), "Elsewhere");
    desktop.add(0x3, shown_window({ 0, 0, 300, 100 }), "Nearest");
    desktop.add(0x4, shown_window({ 0, 0, 300, 100 }), "Top");
    EXPECT_EQ(covering_window_title(desktop, OURS), "Nearest");

    // The order is now set directly, bottom first. Ours comes last and so has nothing above it,
    // though the windows below would cover it.
    desktop.stacking = { 0x1, 0x3, 0x4, OURS };
    EXPECT_EQ(covering_window_title(desktop, OURS), std::nullopt) << "ours at the top";
    // Without ours in the list there is no point to start from, so the answer is nothing even
    // though both windows overlap its place.
    desktop.stacking = { 0x3, 0x4 };
    EXPECT_EQ(covering_window_title(desktop, OURS), std::nullopt) << "ours not in the stacking order";
    // A covering window is above ours again, so the missing answer can come only from our own
    // unreadable place.
    desktop.stacking = { OURS, 0x3 };
    desktop.windows[OURS].area.reset();
    EXPECT_EQ(covering_window_title(desktop, OURS), std::nullopt) << "our place unreadable";
}

// Takes the facts by value and returns the changed copy, so the original can still serve in its
// plain state.
WindowFacts on_top(WindowFacts facts)
{
    facts.on_top = true;
    return facts;
}

// Ours on top at (100, 100) on a 1000 x 1000 monitor, the tool's window
// somewhere above it.
TEST(WindowStack, a_frame_generation_tools_full_screen_window_over_ours)
{
    std::vector<Area> const monitors { { 0, 0, 1000, 1000 }, { 1000, 0, 1000, 1000 } };
    auto const tool = on_top(shown_window({ 0, 0, 1000, 1000 }, TOOL_PID));
    // As in the test above, one fact of a qualifying window is altered, here starting from the
    // tool's full-screen window.
    auto changed = [&](std::function<void(WindowFacts&)> const& change) {
        auto facts = tool;
        change(facts);
        return facts;
    };
    auto const ours = on_top(shown_window({ 100, 100, 400, 300 }, OWN_PID));
    auto ours_at = [](Area area) { return on_top(shown_window(area, OWN_PID)); };
    auto ours_minimised = ours;
    ours_minimised.minimised = true;
    auto ours_hidden = ours;
    ours_hidden.visible = false;
    auto const on_second = changed([](auto& f) { f.area = Area { 1000, 0, 1000, 1000 }; });
    std::string const tool_program = "C:\\Games\\Lossless Scaling\\LosslessScaling.exe";
    // The walk looks at no more than 64 windows above ours: 63 in between make the tool the 64th
    // and it is found, 64 make it the 65th and it is not. The third rule plays no part here. From
    // 600 a width of 400 ends at 1000 and only touches the second monitor, while 401 puts one
    // column under the tool's window, and that is enough.
    struct Case {
        char const* name;
        WindowFacts ours;
        WindowFacts above;
        std::size_t windows_between;
        std::string program;
        bool covered;
    } const cases[] = {
        { "the tool over all of the monitor", ours, tool, 0, tool_program, true },
        { "over 90 % of it", ours, changed([](auto& f) { f.area = Area { 0, 0, 1000, 900 }; }), 0, tool_program, true },
        { "over 89 % of it", ours, changed([](auto& f) { f.area = Area { 0, 0, 1000, 890 }; }), 0, tool_program, false },
        { "the 64th window above ours", ours, tool, 63, tool_program, true },
        { "the 65th window above ours", ours, tool, 64, tool_program, false },
        { "another program", ours, tool, 0, "C:\\Games\\AION2\\aion2.exe", false },
        { "a program that cannot be read", ours, tool, 0, "", false },
        { "not on top", ours, changed([](auto& f) { f.on_top = false; }), 0, tool_program, false },
        { "minimised", ours, changed([](auto& f) { f.minimised = true; }), 0, tool_program, false },
        { "of our own process", ours, changed([](auto& f) { f.own_process = true; }), 0, tool_program, false },
        { "full screen on the other monitor, touching ours", ours_at({ 600, 100, 400, 300 }), on_second, 0, tool_program, false },
        { "full screen on the other monitor, over ours", ours_at({ 600, 100, 401, 300 }), on_second, 0, tool_program, true },
        { "ours not on top", shown_window({ 100, 100, 400, 300 }, OWN_PID), tool, 0, tool_program, false },
        { "ours minimised", ours_minimised, tool, 0, tool_program, false },
        { "ours hidden", ours_hidden, tool, 0, tool_program, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowStack desktop;
        desktop.add(OURS, c.ours);
        // These windows end at (10, 10), clear of ours, and serve only to use up steps of the
        // walk. Their ids start at 0x500000, so they meet neither OURS nor OTHER.
        for (std::size_t i = 0; i < c.windows_between; ++i)
            desktop.add(0x500000 + i, shown_window({ 0, 0, 10, 10 }));
        desktop.add(OTHER, c.above);
        // An empty program leaves the fake without an entry for this process, which is how a
        // program that can't be read is set up.
        if (!c.program.empty())
            desktop.programs[TOOL_PID] = c.program;
        // The call does more than answer: on a find it also sends the request checked next, so it
        // is made once for each row.
        EXPECT_EQ(covered_by_other_topmost(desktop, OURS, monitors), c.covered);
        EXPECT_EQ(desktop.put_on_top_requests, c.covered ? std::vector<std::uint64_t> { OURS } : std::vector<std::uint64_t> {}) << "ours goes back on top only when covered";
    }
}

TEST(WindowStack, a_refused_put_on_top_still_reports_the_cover)
{
    FakeWindowStack desktop;
    // The answer tells whether ours was covered, not whether the repair worked, so a refused
    // request must not turn it into false.
    desktop.refuse_put_on_top = true;
    desktop.add(OURS, on_top(shown_window({ 0, 0, 100, 100 }, OWN_PID)));
    desktop.add(OTHER, on_top(shown_window({ 0, 0, 1920, 1080 }, TOOL_PID)));
    desktop.programs[TOOL_PID] = "/x/LosslessScaling.exe";
    std::vector<Area> const monitors { { 0, 0, 1920, 1080 } };
    EXPECT_TRUE(covered_by_other_topmost(desktop, OURS, monitors));
}

}
}
