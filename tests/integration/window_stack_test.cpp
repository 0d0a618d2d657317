/*
 * Checks, on a virtual X display, which window is reported as covering one of ours. One meter
 * window goes through four situations: under another window of this process, half covered by
 * another program, a sixth covered, and put back on top. X requests take effect with a delay, so
 * changes are polled for with eventually instead of being read once.
 */
#include "platform/window_stack.h"

#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/own_x_window.h"

namespace ky::window_stack {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr test::WindowPlace METER_PLACE { .x = 100, .y = 100, .width = 300, .height = 200 };

// The window above ours with this title; 0 while there is none.
std::uint64_t window_above_titled(Desktop& desktop, std::uint64_t ours, std::string const& title)
{
    // No answer from the desktop counts as an empty list, so a caller can poll until the id is no
    // longer 0.
    for (auto window : desktop.windows_above(ours).value_or(std::vector<std::uint64_t> {})) {
        if (desktop.title(window) == title)
            return window;
    }
    return 0;
}

TEST(WindowStackDesktop, another_programs_window_over_ours_is_reported_and_one_of_our_own_is_not)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto desktop = open_desktop();

    test::OwnXWindow meter("Meter", METER_PLACE);
    auto shown = [&](test::OwnXWindow& window) {
        window.map();
        return desktop->facts(window.id()).value_or(WindowFacts {}).visible && desktop->windows_above(window.id()).has_value();
    };
    ASSERT_TRUE(eventually([&] { return shown(meter); }, 10s));
    auto facts = desktop->facts(meter.id());
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->own_process);
    ASSERT_TRUE(facts->area);
    EXPECT_EQ(facts->area->width, 300);
    EXPECT_EQ(facts->area->height, 200);
    EXPECT_EQ(facts->input, InputShape::Whole);

    test::OwnXWindow own_cover("Our other window", METER_PLACE);
    ASSERT_TRUE(eventually([&] { return shown(own_cover); }, 10s));
    // Without this check the next line would also pass if the cover had never come to lie above
    // the meter.
    ASSERT_NE(window_above_titled(*desktop, meter.id(), "Our other window"), 0u);
    EXPECT_EQ(covering_window_title(*desktop, meter.id()), std::nullopt);

    auto notes = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Notes" }, std::string("/usr/bin/notes"));
    ASSERT_TRUE(notes);
    std::uint64_t notes_window = 0;
    // The assignment inside the poll keeps the id for the two moves below.
    ASSERT_TRUE(eventually([&] { return (notes_window = window_above_titled(*desktop, meter.id(), "Notes")) != 0; }, 10s));
    // Half of ours: 150 of its 300 pixels across, all of its height.
    meter.place(notes_window, { .x = 250, .y = 50, .width = 400, .height = 400 });
    EXPECT_TRUE(eventually([&] { return covering_window_title(*desktop, meter.id()) == "Notes"; }, 10s));

    // Now 50 of 300 pixels across at full height, 10,000 of 60,000, which is too little to report.
    // Our own cover is still mapped, and it is not named either.
    meter.place(notes_window, { .x = 350, .y = 50, .width = 400, .height = 400 });
    EXPECT_TRUE(eventually([&] { return covering_window_title(*desktop, meter.id()) == std::nullopt; }, 10s)) << "a sixth of ours";

    ASSERT_TRUE(desktop->put_on_top(meter.id()));
    EXPECT_TRUE(eventually([&] { return desktop->windows_above(meter.id()) == std::vector<std::uint64_t> {} && desktop->facts(meter.id())->on_top; }, 10s));
}

}
}
