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

#include <fmt/format.h>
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
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    };

    auto shown = meter.evaluate("main", "return await kyShell.invoke('fp_pin_show', { on: true });");
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(*shown, nullptr);
    std::string window;
    ASSERT_TRUE(within([&] { return !(window = pin_window()).empty(); })) << meter.output();
    EXPECT_TRUE(within([&] { return sized(window, "100x34"); })) << test::run_command({ "xdotool", "getwindowgeometry", window }).output;
    auto state = test::run_command({ "xprop", "-id", window, "_NET_WM_STATE" });
    EXPECT_NE(state.output.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state.output;
    EXPECT_NE(state.output.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state.output;

    auto detailed = meter.evaluate("main", "return await kyShell.invoke('update_settings', { key: 'dpsMeter.fpDetailed', value: 'true' });");
    ASSERT_TRUE(detailed) << detailed.error().message();
    EXPECT_TRUE(within([&] { return sized(window, "224x76"); })) << test::run_command({ "xdotool", "getwindowgeometry", window }).output;

    auto closed = meter.evaluate("main", "return await kyShell.invoke('fp_pin_show', { on: false });");
    ASSERT_TRUE(closed) << closed.error().message();
    EXPECT_TRUE(within([&] { return pin_window().empty(); })) << "the pin is gone before the next checks";
}

// ---- the floating damage numbers ----

constexpr char const* NUMBERS_PLACE = "300,200";

// The X window of ours with exactly this title, or empty while there is none.
std::string overlays_window_titled(std::string const& title)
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
    ASSERT_TRUE(test::eventually([&] { return !(numbers = overlays_window_titled(title)).empty(); }, 20s)) << meter.output();
    std::string const active = active_window();
    EXPECT_NE(active, numbers) << "opening them took the focus";

    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).starts_with(std::string(NUMBERS_PLACE) + " "); }, 10s)) << place_and_size(numbers);
    // The page fits its window to what the default options draw.
    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).ends_with(" 452x448"); }, 20s)) << place_and_size(numbers);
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
    ASSERT_TRUE(test::eventually([&] { return overlays_window_titled(title).empty(); }, 10s)) << meter.output();
    set_numbers(meter, true);
    ASSERT_TRUE(test::eventually([&] { return !(numbers = overlays_window_titled(title)).empty(); }, 20s)) << meter.output();
    EXPECT_TRUE(test::eventually([&] { return place_and_size(numbers).starts_with(std::string(NUMBERS_PLACE) + " "); }, 10s)) << place_and_size(numbers);
    EXPECT_EQ(active_window(), active);
    EXPECT_EQ(feed_starts(meter), 1u) << meter.output();
    // Left on: the layout checks move them.
}

// ---- layout editing ----

// The floating numbers are the moved piece: dropped 12 px from the work area's
// edge (the screen, under openbox without panels) they snap there, and their
// kept place follows.
void check_layout(test::MeterProcess const& meter)
{
    struct Box {
        int x { -1 };
        int y { -1 };
        int width { 0 };
        int height { 0 };
    };
    auto run = [](std::vector<std::string> argv) { return test::run_command(argv); };
    auto window_named = [&](std::string const& title) {
        auto found = run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
        return found.output.substr(0, found.output.find('\n'));
    };
    auto box_of = [&](std::string const& window) {
        Box box;
        auto info = run({ "xwininfo", "-id", window }).output;
        auto read = [&](std::string const& key) {
            auto at = info.find(key + ":");
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size() + 1);
        };
        box = { read("Absolute upper-left X"), read("Absolute upper-left Y"), read("Width"), read("Height") };
        return box;
    };
    auto overlap = [](Box a, Box b) { return b.y < a.y + a.height && b.x < a.x + a.width && a.x < b.x + b.width && a.y < b.y + b.height; };
    auto invoke = [&](std::string const& name, json const& args) { return meter.evaluate("main", "return await window.kyShell.invoke('" + name + "', " + args.dump() + ");"); };
    auto editing_ends_with = [&](std::string const& key) {
        auto bar = window_named("Kyrdane Layout");
        ASSERT_FALSE(bar.empty());
        ASSERT_EQ(run({ "xdotool", "windowactivate", "--sync", bar }).exit_code, 0);
        ASSERT_EQ(run({ "xdotool", "key", "--clearmodifiers", key }).exit_code, 0);
        EXPECT_TRUE(test::eventually([&] { return window_named("Kyrdane Layout").empty(); }, 10s)) << key << " ends editing and closes the bar";
    };

    auto kept_place = [&] {
        auto settings = meter.evaluate("main", "return await window.kyShell.invoke('get_settings');");
        return settings && (*settings)["dpsMeter.damageNumbersPlace"].is_string() ? (*settings)["dpsMeter.damageNumbersPlace"].get<std::string>() : std::string();
    };

    auto const meter_box = box_of(window_named("Solvey"));
    auto const numbers = window_named("Kyrdane Floating Numbers");
    ASSERT_FALSE(numbers.empty()) << "the numbers' checks leave them on";
    Box const before = box_of(numbers);

    auto started = invoke("layout_edit_start", json::object());
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(test::eventually([&] { return !window_named("Kyrdane Layout").empty(); }, 10s)) << meter.output();
    ASSERT_TRUE(meter.wait_for_page("layout-bar")) << meter.output();
    Box const bar = box_of(window_named("Kyrdane Layout"));
    EXPECT_EQ(bar.width, 960);
    EXPECT_EQ(bar.height, 72);
    // Centred across the 1280 × 800 screen, at the first free height from the
    // top margin down in steps of half its height, within the top half.
    EXPECT_EQ(bar.x, (1280 - 960) / 2);
    EXPECT_GE(bar.y, 24);
    EXPECT_LE(bar.y + bar.height, 400);
    EXPECT_FALSE(overlap(bar, before)) << "the bar keeps clear of the numbers";
    EXPECT_FALSE(overlap(bar, meter_box)) << "the bar keeps clear of the meter";
    Box const above { bar.x, bar.y - 36, bar.width, bar.height };
    if (bar.y != 24)
        EXPECT_TRUE(overlap(above, before) || overlap(above, meter_box)) << "the step above was taken";

    // Dropped 12 px from the left edge, the numbers snap to it and keep that
    // place; Escape puts them back.
    int const drop_y = 330;
    auto const dropped = "0," + std::to_string(drop_y);
    ASSERT_EQ(run({ "xdotool", "windowmove", numbers, "12", std::to_string(drop_y) }).exit_code, 0);
    EXPECT_TRUE(test::eventually([&] { return box_of(numbers).x == 0; }, 10s)) << meter.output();
    EXPECT_TRUE(test::eventually([&] { return kept_place() == dropped; }, 10s)) << kept_place();
    editing_ends_with("Escape");
    EXPECT_TRUE(test::eventually([&] { return box_of(numbers).x == before.x && box_of(numbers).y == before.y; }, 10s))
        << "put back at " << before.x << "," << before.y;
    EXPECT_TRUE(test::eventually([&] { return kept_place() == fmt::format("{},{}", before.x, before.y); }, 10s)) << kept_place();

    // A second edit ended with Enter keeps the snapped place.
    started = invoke("layout_edit_start", json::object());
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(test::eventually([&] { return !window_named("Kyrdane Layout").empty(); }, 10s));
    ASSERT_TRUE(meter.wait_for_page("layout-bar"));
    // On a quick machine this drop can come within the echo time of the put-back
    // above, where a move without the button held reads as that move's echo and
    // starts no watch (no hand is that quick). So the piece is dropped again until
    // a drop is taken, at 12 and 10 px in turn so that each drop is a move.
    int drops = 0;
    EXPECT_TRUE(test::eventually(
        [&] {
            run({ "xdotool", "windowmove", numbers, drops++ % 2 == 0 ? "12" : "10", std::to_string(drop_y) });
            return test::eventually([&] { return box_of(numbers).x == 0; }, 1s);
        },
        10s))
        << meter.output();
    editing_ends_with("Return");
    Box const kept = box_of(numbers);
    EXPECT_EQ(kept.x, 0) << "kept where it snapped";
    EXPECT_TRUE(test::eventually([&] { return kept_place() == dropped; }, 10s)) << kept_place();
}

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
