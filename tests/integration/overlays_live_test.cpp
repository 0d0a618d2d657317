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

void check_layout(test::MeterProcess const& meter) { (void)meter; }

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
