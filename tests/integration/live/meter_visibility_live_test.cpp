// What test_auto_hide sees of a real X desktop, with and without a stand-in
// game window that the window manager puts in front.
#include "app/commands/meter_commands.h"
#include "support/child_process.h"
#include "support/command_harness.h"
#include "support/log_recorder.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ky::app::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Calls the command directly and reads the outcome straight after, with no waiting, so the command
// has to answer before it returns.
json ask_auto_hide(test::CommandHarness& harness)
{
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("test_auto_hide", json::object(), outcome);
    test_auto_hide(call);
    return outcome->value();
}

TEST(MeterVisibilityLive, test_auto_hide_with_and_without_the_game)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::CommandHarness harness;

    // Asked before the game window exists: not in front, and the title is null, not an empty
    // string.
    EXPECT_EQ(ask_auto_hide(harness), (json { { "aion2_foreground", false }, { "aion2_title", nullptr } }));

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    json const in_front { { "aion2_foreground", true }, { "aion2_title", "AION2 - Test Server" } };
    // Keeps the latest answer for the failure message. The window takes a while to appear and come
    // to the front, so the command is asked again for up to 10 s.
    json last;
    EXPECT_TRUE(test::eventually([&] { return (last = ask_auto_hide(harness)) == in_front; }, 10s)) << last.dump();
}

}
}
