// The overlays leave while a game menu is open: the meter started beside the
// game's stand-in window with dpsMeter.hideForGameMenus "true" goes when the
// stand-in shows its cursor in front and comes back when it hides it again.
#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace ky {
namespace {

using namespace std::chrono_literals;

std::string first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

bool meter_mapped() { return !first_line(test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^Solvey$" }).output).empty(); }

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Waits until the meter has logged `line` once more than `before` times.
bool logs_once_more(test::MeterProcess const& meter, std::string const& line, std::size_t before)
{
    return test::eventually([&] { return count(meter.output(), line) > before; }, 10s);
}

// The stand-in comes to the front with its cursor hidden, as in play.
std::string bring_game_to_front(test::ChildProcess const& game)
{
    std::string id;
    EXPECT_TRUE(test::eventually([&] { return !(id = first_line(test::run_command({ "xdotool", "search", "--name", "^AION2 - Test Server$" }).output)).empty(); }, 10s));
    ::kill(game.pid(), SIGUSR2);
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", id });
    return id;
}

// The menu opens (the cursor shows): the meter goes.
void menu_open_hides_the_meter(test::MeterProcess const& meter, test::ChildProcess const& game)
{
    auto const before = count(meter.output(), "Game menus: open, overlays hide");
    ::kill(game.pid(), SIGUSR1);
    EXPECT_TRUE(logs_once_more(meter, "Game menus: open, overlays hide", before)) << meter.output();
    EXPECT_TRUE(test::eventually([] { return !meter_mapped(); }, 10s)) << "the meter is still on screen";
}

// The menu closes (the cursor hides, parked at the window's centre): the meter returns.
void menu_closed_brings_the_meter_back(test::MeterProcess const& meter, test::ChildProcess const& game)
{
    auto const before = count(meter.output(), "Game menus: closed");
    ::kill(game.pid(), SIGUSR2);
    EXPECT_TRUE(logs_once_more(meter, "Game menus: closed", before)) << meter.output();
    EXPECT_TRUE(test::eventually(meter_mapped, 10s)) << "the meter did not come back";
}

TEST(GameMenusLive, the_meter_hides_while_the_game_shows_its_cursor)
{
    // The meter's single-instance name is an abstract socket: a network
    // namespace of the test's own keeps it apart from other tests' meters.
    test::OwnNetworkNamespace network;
    ASSERT_TRUE(network.entered()) << "needs root for a network namespace of its own";
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home.path() / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    test::write_file(app_folder / "settings.json", R"({"dpsMeter.hideForGameMenus": "true"})");

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    auto const game_window = bring_game_to_front(*game);
    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    // The overlay never takes the front, but make sure of the game's.
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", game_window });
    ASSERT_TRUE(meter->wait_for_output("Game cursor: hidden (the game in front)", 10000)) << meter->output();
    ASSERT_TRUE(test::eventually(meter_mapped, 10s)) << meter->output();

    menu_open_hides_the_meter(*meter, *game);
    menu_closed_brings_the_meter_back(*meter, *game);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
