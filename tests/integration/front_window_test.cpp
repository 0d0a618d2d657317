#include "platform/front_window.h"

#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/own_x_window.h"

namespace ky::front_window {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Holder and window come from a single reading, so they belong to the same moment. A window of 0
// matches on the holder alone.
bool front_is(Probe& probe, Holder holder, std::uint64_t window = 0)
{
    auto front = probe.front();
    return front.holder == holder && (window == 0 || front.window == window);
}

TEST(FrontWindowDesktop, tells_ours_the_games_and_another_programs_window_apart_and_hands_the_front_back)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto probe = open_probe();
    EXPECT_TRUE(front_is(*probe, Holder::Nobody)) << "the window manager's own window is nobody's front";

    auto notes = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Notes" }, std::string("/usr/bin/notes"));
    ASSERT_TRUE(notes);
    // The first window of a fresh desktop can map while the window manager still
    // starts, and such a window is managed without the focus; it is activated as a
    // click would, which is all this case needs of it.
    ASSERT_TRUE(eventually(
        [&] {
            // Runs again at each poll, so a search made before the window exists is simply
            // repeated.
            test::run_command({ "xdotool", "search", "--name", "^Notes$", "windowactivate" });
            return front_is(*probe, Holder::Other);
        },
        10s));
    // Must be read while Notes is still in front: the two windows opened below take its place, and
    // the hand-back needs this id.
    auto notes_window = probe->front().window;
    EXPECT_FALSE(ours_or_game(probe->front().holder));

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    ASSERT_TRUE(eventually([&] { return front_is(*probe, Holder::Game); }, 10s));

    test::OwnXWindow own;
    ASSERT_TRUE(eventually([&] { return front_is(*probe, Holder::Us, own.id()); }, 10s));

    EXPECT_TRUE(probe->give_front_to(notes_window));
    EXPECT_TRUE(eventually([&] { return front_is(*probe, Holder::Other, notes_window); }, 10s));
    EXPECT_FALSE(probe->give_front_to(0x7fffff0)) << "no such window";
}

TEST(FrontWindowDesktop, sees_the_primary_button_held)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto probe = open_probe();

    EXPECT_FALSE(probe->primary_button_held());
    ASSERT_EQ(test::run_command({ "xdotool", "mousemove", "300", "300", "mousedown", "1" }).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return probe->primary_button_held(); }, 5s));
    ASSERT_EQ(test::run_command({ "xdotool", "mouseup", "1" }).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return !probe->primary_button_held(); }, 5s));
}

}
}
