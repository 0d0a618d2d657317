// The plugin dock and plugin windows on a desktop of two monitors, in one start
// of the program: the dock brought beside the meter on the second monitor, its
// tabs, its close button and its fold through the real window, and plugin
// windows that hide while the game is closed and come back when it starts.

#include "support/dummy_display.h"
#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Rect;
using test::DummyDisplay;
using test::stored_setting;
using test::visible_window;
using test::x_geometry;

bool on_view(std::string const& title) { return !visible_window(title).empty(); }

// Whether a window of ours has exactly this title, mapped or not.
bool exists(std::string const& title) { return !test::run_command({ "xdotool", "search", "--name", "^" + title + "$" }).output.empty(); }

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

// The names on the dock's tabs, in their order; null while the page cannot say.
json dock_tabs(test::MeterProcess const& meter)
{
    auto tabs = meter.evaluate("plugins-dock", "return Array.from(document.querySelectorAll('[data-part=\"tabs\"] .dockTab'), (tab) => tab.title);", 5000);
    return tabs ? *tabs : json();
}

bool dock_tabs_are(test::MeterProcess const& meter, json const& names)
{
    json seen;
    bool const reached = test::eventually(
        [&] {
            seen = dock_tabs(meter);
            return seen == names;
        },
        15s);
    if (!reached)
        ADD_FAILURE() << "the dock's tabs are " << seen.dump() << ", not " << names.dump();
    return reached;
}

// Clicks the dock page's button `part`.
bool click_dock(test::MeterProcess const& meter, std::string const& part)
{
    auto clicked = meter.evaluate("plugins-dock",
        fmt::format("const button = document.querySelector('[data-part=\"{}\"]'); if (!button) return false; button.click(); return true;", part));
    return clicked && *clicked == true;
}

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
        << test::describe(now) << ", the meter at " << test::describe(meter_place);
}

// The docked plugins are the dock's tabs in the plugin list's order; folding
// leaves the tab strip and unfolding gives the size back; the close button
// hides the dock and remembers its tabs, which the dock button brings back
// together; undocking a plugin opens its own window and takes its tab away.
void check_dock_tabs(test::MeterProcess const& meter)
{
    ASSERT_TRUE(meter.wait_for_page("plugins-dock")) << meter.output();
    ASSERT_TRUE(dock_tabs_are(meter, json { "Plugin alpha", "Plugin beta" }));
    auto const dock = visible_window(DOCK_TITLE);
    auto const unfolded = settled(dock);
    ASSERT_TRUE(unfolded);

    {
        SCOPED_TRACE("fold");
        auto const bar = meter.evaluate("plugins-dock", "return Math.ceil(document.querySelector('[data-part=\"bar\"]').getBoundingClientRect().height) + 2;");
        ASSERT_TRUE(bar && bar->is_number());
        int const folded_height = std::clamp(bar->get<int>(), 24, 120);
        ASSERT_TRUE(click_dock(meter, "fold"));
        std::optional<Rect> now;
        EXPECT_TRUE(test::eventually(
            [&] {
                now = x_geometry(dock);
                return now && now->height == folded_height && now->width == unfolded->width;
            },
            10s))
            << test::describe(now) << ", folded to " << folded_height;
        ASSERT_TRUE(click_dock(meter, "fold"));
        EXPECT_TRUE(test::eventually(
            [&] {
                now = x_geometry(dock);
                return now && now->width == unfolded->width && now->height == unfolded->height;
            },
            10s))
            << test::describe(now);
    }
    {
        SCOPED_TRACE("closed and reopened");
        ASSERT_TRUE(click_dock(meter, "close"));
        EXPECT_TRUE(test::eventually([] { return !on_view(DOCK_TITLE); }, 10s)) << meter.output();
        EXPECT_EQ(stored_setting(meter, "dpsMeter.pluginDockClosedWith"), R"(["alpha","beta"])");
        auto toggled = meter.evaluate("main", "return await kyShell.invoke('dock_toggle');");
        ASSERT_TRUE(toggled) << toggled.error().message();
        EXPECT_TRUE(test::eventually([] { return on_view(DOCK_TITLE); }, 10s)) << meter.output();
        EXPECT_TRUE(dock_tabs_are(meter, json { "Plugin alpha", "Plugin beta" }));
        EXPECT_TRUE(test::eventually([&] { return stored_setting(meter, "dpsMeter.pluginDockClosedWith") == "[]"; }, 10s));
    }
    {
        SCOPED_TRACE("undocked");
        auto undocked = meter.evaluate("main", "return await kyShell.invoke('plugin_set_docked', { id: 'beta', docked: false });");
        ASSERT_TRUE(undocked) << undocked.error().message();
        EXPECT_TRUE(test::eventually([] { return on_view("Plugin beta \\(plugin\\)"); }, 15s)) << meter.output();
        EXPECT_TRUE(dock_tabs_are(meter, json { "Plugin alpha" }));
        EXPECT_TRUE(on_view(DOCK_TITLE));
    }
}

// Plugins that hide while the game is closed hide when it closes; when it
// starts again the rule shows the windows it hid, and a window the user had
// hidden stays hidden. A plugin without the rule stays up throughout.
void check_game_closed_rule(test::MeterProcess const& meter, std::function<void()> const& close_game, std::function<bool()> const& open_game)
{
    for (auto const* title : { "Plugin ruled \\(plugin\\)", "Plugin shelved \\(plugin\\)", "Plugin steady \\(plugin\\)" })
        ASSERT_TRUE(test::eventually([&] { return on_view(title); }, 20s)) << title << meter.output();
    // Hidden with its window's own button: the window stays, unmapped.
    ASSERT_TRUE(meter.wait_for_page("plugin-shelved")) << meter.output();
    auto hidden = meter.evaluate("plugin-shelved", "document.querySelector('[data-part=\"hide\"]').click(); return true;");
    ASSERT_TRUE(hidden) << hidden.error().message();
    ASSERT_TRUE(test::eventually([] { return !on_view("Plugin shelved \\(plugin\\)"); }, 10s)) << meter.output();
    ASSERT_TRUE(exists("Plugin shelved \\(plugin\\)"));

    close_game();
    // The game is looked for every 5 s.
    EXPECT_TRUE(test::eventually([] { return !on_view("Plugin ruled \\(plugin\\)"); }, 20s)) << meter.output();
    EXPECT_TRUE(on_view("Plugin steady \\(plugin\\)"));

    ASSERT_TRUE(open_game());
    EXPECT_TRUE(test::eventually([] { return on_view("Plugin ruled \\(plugin\\)"); }, 20s)) << meter.output();
    // One more pass of the rule, that of a changed list, answers only once it
    // is over; a window it showed wrongly would be mapped within moments. The
    // window the user hid is not.
    auto listed = meter.evaluate("main", "return await kyShell.invoke('plugin_set_hide', { id: 'steady', when: 'closed', hide: false });");
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_FALSE(test::eventually([] { return on_view("Plugin shelved \\(plugin\\)"); }, 2s)) << meter.output();
    EXPECT_TRUE(on_view("Plugin steady \\(plugin\\)"));
}

class PluginDockLive : public test::LiveMeterTest {
protected:
    static void SetUpTestSuite() { start_suite({ .two_monitors = true }); }
};

TEST_F(PluginDockLive, the_dock_and_plugin_windows_follow_the_meter_the_tabs_and_the_game_on_two_monitors)
{
    auto const plugins = app_folder() / "plugins";
    for (auto const* id : { "alpha", "beta", "ruled", "shelved", "steady" })
        test::write_plugin(plugins / id, id);
    write_game_data("{}");
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"ruled\", \"shelved\", \"steady\"]", "dpsMeter.pluginsHideClosed": "[\"ruled\", \"shelved\"]", "dpsMeter.pluginWindow._dock": "40000,40000"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    {
        SCOPED_TRACE("beside the meter");
        check_dock_beside_the_meter(*meter);
    }
    {
        SCOPED_TRACE("tabs");
        check_dock_tabs(*meter);
    }
    {
        SCOPED_TRACE("game closed");
        check_game_closed_rule(*meter, close_game_window, open_game_window);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
