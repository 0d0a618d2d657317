// Plugin windows and the dock with the program at scale 2, in one start of it:
// kept sizes are logical pixels and kept places physical ones, so a kept size
// opens at twice its numbers on the screen, never four times, and a resize is
// kept as half the pixels it spans.

#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Rect;
using test::stored_setting;
using test::visible_window;
using test::x_geometry;

class PluginScaleLive : public test::LiveMeterTest {
};

TEST_F(PluginScaleLive, kept_sizes_are_logical_and_kept_places_physical_at_scale_two)
{
    auto const plugins = app_folder() / "plugins";
    test::write_plugin(plugins / "sized", "sized");
    test::write_plugin(plugins / "docked", "docked");
    write_game_data("{}");
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"sized\"]", "dpsMeter.pluginWindowSize.sized": "250,240", "dpsMeter.pluginWindow.sized": "50,40", "dpsMeter.pluginWindowSize._dock": "240,130"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path(), .environment = { { "GDK_SCALE", "2" } } });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    auto const scale = meter->evaluate("main", "return window.devicePixelRatio;");
    ASSERT_TRUE(scale) << scale.error().message();
    ASSERT_EQ(*scale, 2) << "the program does not run at scale 2";

    // Opened at its kept place as it is and its kept size doubled.
    std::string window;
    ASSERT_TRUE(test::eventually(
        [&] {
            window = visible_window("Plugin sized \\(plugin\\)");
            return !window.empty();
        },
        20s))
        << meter->output();
    std::optional<Rect> now;
    EXPECT_TRUE(test::eventually(
        [&] {
            now = x_geometry(window);
            return now == Rect { 50, 40, 500, 480 };
        },
        10s))
        << test::describe(now);

    std::string dock;
    ASSERT_TRUE(test::eventually(
        [&] {
            dock = visible_window("Kyrdane Plugins \\(plugin\\)");
            return !dock.empty();
        },
        20s))
        << meter->output();
    EXPECT_TRUE(test::eventually(
        [&] {
            now = x_geometry(dock);
            return now && now->width == 480 && now->height == 260;
        },
        10s))
        << test::describe(now);

    // A resize is kept as the logical size. Resizes right after the window
    // is shown are not kept, so the resize is made again until one is.
    bool kept = false;
    for (int attempt = 0; attempt < 5 && !kept; ++attempt) {
        ASSERT_EQ(test::run_command({ "xdotool", "windowsize", "--sync", window, "530", "490" }).exit_code, 0);
        ASSERT_EQ(test::run_command({ "xdotool", "windowsize", "--sync", window, "540", "500" }).exit_code, 0);
        kept = test::eventually([&] { return stored_setting(*meter, "dpsMeter.pluginWindowSize.sized") == "270,250"; }, 2s);
    }
    EXPECT_TRUE(kept) << stored_setting(*meter, "dpsMeter.pluginWindowSize.sized").value_or("none") << " " << test::describe(x_geometry(window));
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
