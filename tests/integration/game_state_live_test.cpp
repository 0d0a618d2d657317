// The half-second game-state loop on a real X desktop with the game's stand-in
// window: the meter closes together with the game when the user asked for it.
#include "support/child_process.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ky {
namespace {

char const* const GAME_TITLE = "AION2 - Test Server";
char const* const GAME_PROGRAM = "C:\\Program Files\\AION2\\Bin64\\aion2.exe";

std::optional<test::ChildProcess> start_game_window() { return test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { GAME_TITLE }, std::string(GAME_PROGRAM)); }

// The meter saw the game window at one of its 2-second checks; the game then
// ends, and 10 s after the meter first missed its window the meter closes
// itself in the orderly way: saved, exit code 0.
void expect_close_with_game(test::MeterProcess& meter, test::ChildProcess& game)
{
    ASSERT_TRUE(meter.wait_for_output("Game window found: AION2 - Test Server", 20000)) << meter.output();
    game.stop();
    auto code = meter.wait_for_exit(30000);
    EXPECT_EQ(code, 0) << meter.output();
    EXPECT_NE(meter.output().find("AION2 closed: closing the meter with it (Settings)"), std::string::npos) << meter.output();
}

TEST(GameStateLive, the_meter_closes_with_the_game_when_asked)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home.path() / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    test::write_file(app_folder / "settings.json", R"({"dpsMeter.closeWithGame": "true"})");

    auto game = start_game_window();
    ASSERT_TRUE(game);
    auto meter = test::MeterProcess::start({ .home = home.path(), .environment = { { "KYRDANE_LOG", "info,app=debug" } } });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    expect_close_with_game(*meter, *game);
    auto settings = test::read_file(app_folder / "settings.json");
    EXPECT_NE(settings.find("\"dpsMeter.closeWithGame\": \"true\""), std::string::npos) << settings;
}

}
}
