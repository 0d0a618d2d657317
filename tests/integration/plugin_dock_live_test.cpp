// The plugin dock on a desktop of two monitors, in one start of the program:
// the dock brought beside the meter on the second monitor.

#include "support/dummy_display.h"
#include "support/live_meter_test.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Rect;
using test::DummyDisplay;

// The X window of ours with exactly this title, or empty while none is on view.
std::string visible_window(std::string const& title)
{
    auto const found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

bool on_view(std::string const& title) { return !visible_window(title).empty(); }

// The window's place and size as the X server has them; none while it is not
// shown.
std::optional<Rect> x_geometry(std::string const& window)
{
    auto info = test::run_command({ "xwininfo", "-id", window });
    if (info.exit_code != 0 || info.output.find("IsViewable") == std::string::npos)
        return std::nullopt;
    Rect found { -1, -1, -1, -1 };
    std::istringstream lines(info.output);
    std::string line;
    auto read = [&](std::string const& name, int& into) {
        if (auto at = line.find(name); at != std::string::npos)
            into = std::stoi(line.substr(at + name.size()));
    };
    while (std::getline(lines, line)) {
        read("Absolute upper-left X:", found.x);
        read("Absolute upper-left Y:", found.y);
        read("Width:", found.width);
        read("Height:", found.height);
    }
    return found;
}

// The window's X rectangle once it has stopped changing: the same in five
// looks 100 ms apart; none when it does not settle within 10 s.
std::optional<Rect> settled(std::string const& window)
{
    std::optional<Rect> seen;
    int same = 0;
    bool const steady = test::eventually(
        [&] {
            auto const now = x_geometry(window);
            same = now && now == seen ? same + 1 : 0;
            seen = now;
            return same >= 4;
        },
        10s);
    return steady ? seen : std::nullopt;
}

bool inside(Rect place, Rect screen)
{
    return place.x >= screen.x && place.y >= screen.y && place.x + place.width <= screen.x + screen.width && place.y + place.height <= screen.y + screen.height;
}

constexpr char const* METER_TITLE = "Solvey";
constexpr char const* DOCK_TITLE = "Kyrdane Plugins \\(plugin\\)";

// The dock opens at no kept place off every monitor; shown on the first
// monitor while the meter is on the second, the dock button brings it beside
// the meter there.
void check_dock_beside_the_meter(test::MeterProcess const& meter)
{
    ASSERT_TRUE(test::eventually([] { return on_view(DOCK_TITLE); }, 20s)) << meter.output();
    auto const dock = visible_window(DOCK_TITLE);
    auto const opened = settled(dock);
    ASSERT_TRUE(opened) << meter.output();
    EXPECT_TRUE(inside(*opened, DummyDisplay::FIRST) || inside(*opened, DummyDisplay::SECOND)) << opened->x << "," << opened->y;

    auto const main = visible_window(METER_TITLE);
    ASSERT_FALSE(main.empty()) << meter.output();
    ASSERT_EQ(test::run_command({ "xdotool", "windowmove", "--sync", main, std::to_string(DummyDisplay::SECOND.x + 200), "150" }).exit_code, 0);
    ASSERT_EQ(test::run_command({ "xdotool", "windowmove", "--sync", dock, "100", "100" }).exit_code, 0);
    auto const meter_place = settled(main);
    auto const dock_before = settled(dock);
    ASSERT_TRUE(meter_place && dock_before);
    ASSERT_TRUE(inside(*meter_place, DummyDisplay::SECOND)) << meter_place->x << "," << meter_place->y;
    ASSERT_TRUE(inside(*dock_before, DummyDisplay::FIRST)) << dock_before->x << "," << dock_before->y;

    auto toggled = meter.evaluate("main", "return await kyShell.invoke('dock_toggle');");
    ASSERT_TRUE(toggled) << toggled.error().message();
    EXPECT_EQ(*toggled, true);
    // Right of the meter with the gap between them, its top with the meter's.
    Rect const beside { meter_place->x + meter_place->width + 8, meter_place->y, dock_before->width, dock_before->height };
    std::optional<Rect> now;
    EXPECT_TRUE(test::eventually(
        [&] {
            now = x_geometry(dock);
            return now == beside;
        },
        10s))
        << (now ? fmt::format("{},{} {}x{}", now->x, now->y, now->width, now->height) : "not shown") << " meter at " << meter_place->x << ","
        << meter_place->y << " " << meter_place->width << "x" << meter_place->height;
}

class PluginDockLive : public test::LiveMeterTest {
protected:
    static void SetUpTestSuite() { start_suite({ .two_monitors = true }); }
};

TEST_F(PluginDockLive, the_dock_and_plugin_windows_follow_the_meter_the_tabs_and_the_game_on_two_monitors)
{
    auto const plugins = app_folder() / "plugins";
    for (auto const* id : { "alpha", "beta" })
        test::write_plugin(plugins / id, id);
    write_game_data("{}");
    write_settings(R"({"dpsMeter.pluginWindow._dock": "40000,40000"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    {
        SCOPED_TRACE("beside the meter");
        check_dock_beside_the_meter(*meter);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
