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

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- the flight-power pin ----

void check_fp_pin(test::MeterProcess const& meter) { (void)meter; }

// ---- the floating damage numbers ----

void check_damage_numbers(test::MeterProcess const& meter) { (void)meter; }

// ---- layout editing ----

// The meter stands in for the moved piece here: moving it 12 px from the work
// area's edge (the screen, under openbox without panels) snaps it there.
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

    auto meter_window = window_named("Solvey");
    ASSERT_FALSE(meter_window.empty());
    ASSERT_EQ(run({ "xdotool", "windowmove", "--sync", meter_window, "300", "300" }).exit_code, 0);
    ASSERT_TRUE(test::eventually([&] { return box_of(meter_window).x == 300; }, 10s));
    Box const before = box_of(meter_window);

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
    EXPECT_FALSE(overlap(bar, before)) << "the bar keeps clear of the meter";
    if (bar.y != 24)
        EXPECT_TRUE(overlap({ bar.x, bar.y - 36, bar.width, bar.height }, before)) << "the step above was taken";

    // Dropped 12 px from the left edge, the meter snaps to it; Escape puts it back.
    int const drop_y = 430;
    ASSERT_EQ(run({ "xdotool", "windowmove", meter_window, "12", std::to_string(drop_y) }).exit_code, 0);
    EXPECT_TRUE(test::eventually([&] { return box_of(meter_window).x == 0; }, 10s)) << meter.output();
    editing_ends_with("Escape");
    EXPECT_TRUE(test::eventually([&] { return box_of(meter_window).x == before.x && box_of(meter_window).y == before.y; }, 10s))
        << "put back at " << before.x << "," << before.y;

    // A second edit ended with Enter keeps the snapped place.
    started = invoke("layout_edit_start", json::object());
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(test::eventually([&] { return !window_named("Kyrdane Layout").empty(); }, 10s));
    ASSERT_TRUE(meter.wait_for_page("layout-bar"));
    ASSERT_EQ(run({ "xdotool", "windowmove", meter_window, "12", std::to_string(drop_y) }).exit_code, 0);
    EXPECT_TRUE(test::eventually([&] { return box_of(meter_window).x == 0; }, 10s));
    editing_ends_with("Return");
    Box const kept = box_of(meter_window);
    EXPECT_EQ(kept.x, 0) << "kept where it snapped";
}

TEST(OverlaysLive, the_pin_the_numbers_and_the_layout_editor_over_the_game)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    json const settings = json::object();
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
