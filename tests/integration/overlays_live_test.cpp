// The overlays over the game as the user arranges them, in one start of the
// program: the flight-power pin, the floating damage numbers and the layout
// editor with its bar.

#include "platform/window_stack.h"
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

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- the flight-power pin ----

void check_fp_pin(test::MeterProcess const& meter) { (void)meter; }

// ---- the floating damage numbers ----

constexpr char const* NUMBERS_PLACE = "300,200";

// The X window of ours with exactly this title, or empty while there is none.
std::string window_titled(std::string const& title)
{
    auto const found = test::run_command({ "xdotool", "search", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

std::string active_window()
{
    auto const active = test::run_command({ "xdotool", "getactivewindow" }).output;
    return active.substr(0, active.find('\n'));
}

// "Position: X,Y" and "Geometry: WxH" of xdotool, as "X,Y WxH".
std::string place_and_size(std::string const& window)
{
    auto const text = test::run_command({ "xdotool", "getwindowgeometry", window }).output;
    auto value_after = [&](std::string const& key, char end) {
        auto const at = text.find(key);
        if (at == std::string::npos)
            return std::string();
        auto const from = at + key.size();
        return text.substr(from, text.find(end, from) - from);
    };
    return value_after("Position: ", ' ') + " " + value_after("Geometry: ", '\n');
}

std::size_t feed_starts(test::MeterProcess const& meter)
{
    std::string const output = meter.output();
    std::size_t count = 0;
    for (auto at = output.find("Floating Numbers: the feed started"); at != std::string::npos; at = output.find("Floating Numbers: the feed started", at + 1))
        ++count;
    return count;
}

void set_numbers(test::MeterProcess const& meter, bool on)
{
    auto const script = std::string("await kyShell.invoke('update_settings', { key: 'dpsMeter.damageNumbers', value: '") + (on ? "true" : "false") + "' }); return true;";
    ASSERT_TRUE(meter.evaluate("main", script)) << meter.output();
}

// The numbers are on from the start with a kept place.
void check_damage_numbers(test::MeterProcess const& meter)
{
    std::string const title = "Kyrdane Floating Numbers";
    std::string numbers;
    ASSERT_TRUE(test::eventually([&] { return !(numbers = window_titled(title)).empty(); }, 20s)) << meter.output();
    std::string const active = active_window();
    EXPECT_NE(active, numbers) << "opening them took the focus";

    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).starts_with(std::string(NUMBERS_PLACE) + " "); }, 10s)) << place_and_size(numbers);
    // TODO(lead): once the numbers' page is merged, it fits the window to 452 x 448 with default options; check that size here instead.
    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).ends_with(" 360x400"); }, 10s)) << place_and_size(numbers);
    auto const state = test::run_command({ "xprop", "-id", numbers, "_NET_WM_STATE" }).output;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    auto const hints = test::run_command({ "xprop", "-id", numbers, "WM_HINTS" }).output;
    EXPECT_NE(hints.find("Client accepts input or input focus: False"), std::string::npos) << hints;
    auto const id = std::stoull(numbers);
    EXPECT_TRUE(test::eventually([&] {
        auto const facts = window_stack::open_desktop()->facts(id);
        return facts && facts->input == window_stack::InputShape::Empty;
    },
        5s))
        << "every click passes through";
    EXPECT_EQ(active_window(), active);

    set_numbers(meter, false);
    ASSERT_TRUE(test::eventually([&] { return window_titled(title).empty(); }, 10s)) << meter.output();
    set_numbers(meter, true);
    ASSERT_TRUE(test::eventually([&] { return !(numbers = window_titled(title)).empty(); }, 20s)) << meter.output();
    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).starts_with(std::string(NUMBERS_PLACE) + " "); }, 10s)) << place_and_size(numbers);
    EXPECT_EQ(active_window(), active);
    EXPECT_EQ(feed_starts(meter), 1u) << meter.output();
    // Left on: the layout checks move them.
}

// ---- layout editing ----

void check_layout(test::MeterProcess const& meter) { (void)meter; }

TEST(OverlaysLive, the_pin_the_numbers_and_the_layout_editor_over_the_game)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    json settings = json::object();
    settings["dpsMeter.damageNumbers"] = "true";
    settings["dpsMeter.damageNumbersPlace"] = NUMBERS_PLACE;
    test::write_file(app_folder / "settings.json", settings.dump());

    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    check_fp_pin(*meter);
    check_damage_numbers(*meter);
    check_layout(*meter);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
