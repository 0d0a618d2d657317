// What the game-menu watcher reads of a real X desktop: the stand-in game
// window shows and hides its cursor as the game does, and Alt is pressed.
#include "platform/cursor.h"

#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/process.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace ky::platform {
namespace {

using namespace std::chrono_literals;
using test::eventually;

TEST(CursorReaderDesktop, reads_the_cursor_the_pointer_the_front_window_and_alt)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto opened = open_cursor_reader();
    ASSERT_TRUE(opened) << opened.error().message();
    auto& reader = **opened;
    EXPECT_TRUE(reader.cursor_shown()) << "the desktop's own cursor";
    EXPECT_FALSE(reader.alt_held());

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    // In front once the window manager made it the active window (the signals
    // wait for it too: the stand-in handles them once its window exists).
    std::string id;
    ASSERT_TRUE(eventually(
        [&] {
            id = test::run_command({ "xdotool", "search", "--name", "^AION2 - Test Server$" }).output;
            // A window mapped while the window manager still starts is managed
            // without the focus; it is activated as a click would.
            if (!id.empty())
                test::run_command({ "xdotool", "windowactivate", id.substr(0, id.find('\n')) });
            return !id.empty() && test::run_command({ "xdotool", "getactivewindow" }).output == id;
        },
        10s));

    // Hidden as in play: an empty image, the pointer parked at the centre of
    // the window's inner area (320 x 200).
    auto const where = [&] {
        auto pointer = reader.pointer().value_or(ScreenPoint { -1, -1 });
        auto centre = reader.front_window_centre().value_or(ScreenPoint { -1, -1 });
        return "pointer " + std::to_string(pointer.x) + "," + std::to_string(pointer.y) + " centre " + std::to_string(centre.x) + "," + std::to_string(centre.y);
    };
    ::kill(game->pid(), SIGUSR2);
    ASSERT_TRUE(eventually([&] { return !reader.cursor_shown(); }, 10s)) << where();
    ASSERT_TRUE(eventually([&] { return reader.pointer() == reader.front_window_centre(); }, 10s)) << where();

    // Shown for a menu, the pointer away from the centre.
    ::kill(game->pid(), SIGUSR1);
    ASSERT_TRUE(eventually([&] { return reader.cursor_shown(); }, 10s));
    ASSERT_TRUE(eventually([&] { return reader.pointer() != reader.front_window_centre(); }, 10s));

    for (auto key : { "Alt_L", "Alt_R" }) {
        SCOPED_TRACE(key);
        ASSERT_EQ(test::run_command({ "xdotool", "keydown", key }).exit_code, 0);
        EXPECT_TRUE(eventually([&] { return reader.alt_held(); }, 5s));
        ASSERT_EQ(test::run_command({ "xdotool", "keyup", key }).exit_code, 0);
        EXPECT_TRUE(eventually([&] { return !reader.alt_held(); }, 5s));
    }

    // The game window gone: no centre, and the reader still answers.
    game.reset();
    EXPECT_TRUE(eventually([&] { return !reader.front_window_centre().has_value(); }, 10s));
    EXPECT_TRUE(reader.pointer().has_value());
}

}
}
