// The program's own meter window on an X server with a window manager, as the
// desktop sees it: its title, size, stacking, frame, visual and taskbar entry.
#include "support/meter_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace ky {
namespace {

std::string main_first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

TEST(MainWindowLive, the_meter_window_is_solvey_on_top_frameless_transparent_and_fitted_to_its_meter)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    auto found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^Solvey$" });
    std::string window = main_first_line(found.output);
    ASSERT_FALSE(window.empty()) << found.output;

    // Made 400 x 300, the window is then fitted by its page to the meter: 380 px wide and as
    // high as its content, plus the page's margins.
    auto height = meter->evaluate("main", "return Math.ceil(document.querySelector('.meter').getBoundingClientRect().height) + 10;");
    ASSERT_TRUE(height) << height.error().message();
    std::string const fitted = "Height: " + std::to_string(height->get<int>()) + "\n";
    test::CommandResult info;
    for (int attempt = 0; attempt < 50; ++attempt) {
        info = test::run_command({ "xwininfo", "-id", window });
        if (info.output.find("Width: 396\n") != std::string::npos && info.output.find(fitted) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(info.output.find("Depth: 32"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Width: 396\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(fitted), std::string::npos) << info.output;

    auto state = test::run_command({ "xprop", "-id", window, "_NET_WM_STATE" }).output;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // A taskbar entry: the window does not ask to be left out of it.
    EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;

    // Motif hints: flags 0x2 (decorations given) and decorations 0 (none).
    auto hints = test::run_command({ "xprop", "-id", window, "_MOTIF_WM_HINTS" }).output;
    EXPECT_NE(hints.find("= 0x2, 0x0, 0x0"), std::string::npos) << hints;

    auto name = test::run_command({ "xprop", "-id", window, "_NET_WM_NAME" }).output;
    EXPECT_NE(name.find("\"Solvey\""), std::string::npos) << name;
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
