// A plugin with every permission, in one start of the program with the game's
// stand-in window open, calls what reaches past its page: it takes screenshots
// of its own page (valid PNG files that never replace each other, and the
// picture on the clipboard), watches the frame rate this desktop cannot read,
// and meets the refusals of the online-only boss and siege calls.

#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr char const* OUTREACH_PAGE = R"html(<!doctype html><title>plugin</title><body style="margin:0;background:rgb(200,30,60)">)html"
                                      R"html(<script src="/_sdk/ky.js"></script><script src="app.js"></script></body>)html";

// The agent takes orders the test posts into its frame and reports back.
constexpr char const* AGENT_SCRIPT = R"(
const report = (order, result) => window.parent.postMessage({ agent: order, result }, '*');
const outcome = (promise) => promise.then((value) => ({ value }), (error) => ({ error: error.message }));
const actions = {
  where: () => Promise.resolve('here'),
  shot: () => outcome(ky.screenshot({ x: 0, y: 0, width: 40, height: 30 })),
  pair: async () => [await outcome(ky.screenshot({ x: 0, y: 0, width: 40, height: 30 })), await outcome(ky.screenshot({ x: 0, y: 0, width: 40, height: 30 }))],
  fpsOn: () => outcome(ky.watchFps(true)),
  fpsOff: () => outcome(ky.watchFps(false)),
  network: async () => ({
    timers999: await outcome(ky.bossTimers(999)),
    timers10000: await outcome(ky.bossTimers(10000)),
    timers1000: await outcome(ky.bossTimers(1000)),
    siege9999: await outcome(ky.abyssSiege(9999)),
    follow: await outcome(ky.followBosses(1000, [])),
  }),
};
ky.on('order', async (order) => {
  try { report(order, await actions[order]()); } catch (error) { report(order, 'threw: ' + error.message); }
});
ky.ready();
)";

// Posts `order` to the agent's frame in its window and answers what it reports
// back, or null when it does not in time.
json order(test::MeterProcess const& meter, std::string const& name, std::chrono::milliseconds wait = 20s)
{
    return test::order_plugin(meter, "plugin-agent", "agent", name, wait);
}

std::regex const SHOT_NAME(R"((agent_\d{8}_\d{6})(?:_(\d+))?\.png)");

// The screenshot's file, named after the plugin and the time, a valid PNG:
// its stamp and its counter (1 without one).
std::pair<std::string, int> check_shot_file(json const& answer)
{
    EXPECT_TRUE(answer.is_object() && answer.contains("value")) << answer.dump();
    if (!answer.is_object() || !answer.contains("value") || !answer.at("value").at("file").is_string())
        return {};
    fs::path const file = answer.at("value").at("file").get<std::string>();
    auto const checked = test::run_command({ "pngcheck", "-q", file.string() }, { .with_errors = true });
    EXPECT_EQ(checked.exit_code, 0) << file << ": " << checked.output;
    std::smatch parts;
    auto const name = file.filename().string();
    EXPECT_TRUE(std::regex_match(name, parts, SHOT_NAME)) << file;
    if (parts.empty())
        return {};
    return { parts[1].str(), parts[2].matched ? std::stoi(parts[2].str()) : 1 };
}

void check_screenshots(test::MeterProcess const& meter)
{
    auto const shot = order(meter, "shot");
    (void)check_shot_file(shot);
    EXPECT_EQ(shot.at("value").at("clipboard"), true) << shot.dump();
    auto const targets = test::run_command({ "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o" });
    EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;

    // Two shots fall into one second now and then: the second then gets the
    // next counter, and neither replaces a file.
    bool paired = false;
    for (int attempt = 0; attempt < 4 && !paired; ++attempt) {
        auto const pair = order(meter, "pair");
        ASSERT_TRUE(pair.is_array() && pair.size() == 2) << pair.dump();
        auto const first = check_shot_file(pair[0]);
        auto const second = check_shot_file(pair[1]);
        if (first.first == second.first) {
            EXPECT_EQ(second.second, first.second + 1) << pair.dump();
            paired = true;
        }
    }
    EXPECT_TRUE(paired);
}

class PluginOutreachLive : public test::LiveMeterTest {
};

TEST_F(PluginOutreachLive, a_plugin_shoots_its_page_watches_the_frame_rate_and_meets_the_offline_refusals)
{
    auto const plugins = app_folder() / "plugins";
    test::write_plugin(plugins / "agent", "agent", { { "permissions", json::array({ "screenshot", "fps", "feed:boss-timers" }) } });
    test::write_file(plugins / "agent" / "index.html", OUTREACH_PAGE);
    test::write_file(plugins / "agent" / "app.js", AGENT_SCRIPT);
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"agent\"]"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("plugin-agent")) << meter->output();
    ASSERT_TRUE(test::eventually([&] { return order(*meter, "where", 1s) == "here"; }, 20s)) << meter->output();
    {
        SCOPED_TRACE("screenshots");
        check_screenshots(*meter);
    }
    {
        SCOPED_TRACE("frame rate");
        json const unsupported = { { "value", { { "fps", nullptr }, { "state", "unsupported" } } } };
        EXPECT_EQ(order(*meter, "fpsOn"), unsupported) << "the stand-in game runs";
        EXPECT_EQ(order(*meter, "fpsOff"), (json { { "value", { { "fps", nullptr }, { "state", "noGame" } } } })) << "nobody watches";
    }
    {
        SCOPED_TRACE("network-only calls");
        std::string const offline = "this meter is built without network features";
        EXPECT_EQ(order(*meter, "network"),
            (json {
                { "timers999", { { "error", "not a server id" } } },
                { "timers10000", { { "error", "not a server id" } } },
                { "timers1000", { { "error", offline } } },
                { "siege9999", { { "error", offline } } },
                { "follow", { { "error", "live boss updates need the online build" } } },
            }));
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
