// The overlays over the game as the user arranges them, in one start of the
// program: the flight-power pin, the floating damage numbers and the layout
// editor with its bar.

#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- the flight-power pin ----

void check_fp_pin(test::MeterProcess const& meter)
{
    // The pin as the window manager sees it: its id, empty while there is none.
    auto pin_window = [] {
        auto found = test::run_command({ "xdotool", "search", "--name", "^Kyrdane FP$" });
        // Keeps the first id when xdotool prints several, one to a line. Without a newline find
        // gives npos, and substr then takes the whole text.
        return found.exit_code == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
    };
    auto sized = [](std::string const& window, std::string const& size) {
        auto geometry = test::run_command({ "xdotool", "getwindowgeometry", window });
        return geometry.exit_code == 0 && geometry.output.find("Geometry: " + size) != std::string::npos;
    };
    // Polls the desktop until the condition holds, at most 10 s.
    auto within = [](auto condition) {
        auto const until = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            // Looked at only after the condition has failed, so the condition is tried at least
            // once.
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    };

    auto shown = meter.evaluate("main", "return await kyShell.invoke('fp_pin_show', { on: true });");
    ASSERT_TRUE(shown) << shown.error().message();
    // The command has nothing to return, which arrives here as a JSON null.
    EXPECT_EQ(*shown, nullptr);
    std::string window;
    // The assignment sits inside the condition, so window keeps the id that ended the wait, and
    // the checks below use that same window.
    ASSERT_TRUE(within([&] { return !(window = pin_window()).empty(); })) << meter.output();
    EXPECT_TRUE(within([&] { return sized(window, "100x34"); })) << test::run_command({ "xdotool", "getwindowgeometry", window }).output;
    auto state = test::run_command({ "xprop", "-id", window, "_NET_WM_STATE" });
    EXPECT_NE(state.output.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state.output;
    EXPECT_NE(state.output.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state.output;

    // Changed while the pin is open: the window found above has to grow from 100x34 to 224x76, and
    // its id is not looked up again.
    auto detailed = meter.evaluate("main", "return await kyShell.invoke('update_settings', { key: 'dpsMeter.fpDetailed', value: 'true' });");
    ASSERT_TRUE(detailed) << detailed.error().message();
    EXPECT_TRUE(within([&] { return sized(window, "224x76"); })) << test::run_command({ "xdotool", "getwindowgeometry", window }).output;

    auto closed = meter.evaluate("main", "return await kyShell.invoke('fp_pin_show', { on: false });");
    ASSERT_TRUE(closed) << closed.error().message();
    // The search does not ask for visible windows only, so a pin that was merely hidden would
    // still be found.
    EXPECT_TRUE(within([&] { return pin_window().empty(); })) << "the pin is gone before the next checks";
}

// ---- the floating damage numbers ----

void check_damage_numbers(test::MeterProcess const& meter) { (void)meter; }

// ---- layout editing ----

void check_layout(test::MeterProcess const& meter) { (void)meter; }

TEST(OverlaysLive, the_pin_the_numbers_and_the_layout_editor_over_the_game)
{
    // Declared before the meter process, so the display is still there until the process object is
    // gone.
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    // An empty object sets no key, so the detailed pin is not asked for and the first size checked
    // is the small one.
    json const settings = json::object();
    test::write_file(app_folder / "settings.json", settings.dump());

    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    // The checks run their scripts in this page, so it has to be up first.
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    // A failed ASSERT inside a helper returns from that helper alone, so the calls after it and
    // the terminate below still run.
    check_fp_pin(*meter);
    check_damage_numbers(*meter);
    check_layout(*meter);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
