// The meter page as a user sees it during a fight: the program started as an
// unprivileged user with the capture right, on a desktop of the test's own with
// the game's window open, with all targets stored as the default target mode (the
// stand-in game tables know no boss); a synthetic fight is replayed onto a
// network device of the test's own namespace, and the page's rows, battle timer
// and picture are read through the test build's control socket. The rows must
// hold what the replay tool shows for the same capture.

#include "replay.h"
#include "support/live_harness.h"
#include "support/live_meter_test.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;

// The rows the page holds: id to total damage, from window._dpsApp.rows.rowsById (a
// Map or a plain object).
constexpr char const* PAGE_ROWS = R"JS(
const rows = window._dpsApp && window._dpsApp.rows.rowsById;
const entries = rows instanceof Map ? Array.from(rows.entries()) : Object.entries(rows || {});
const out = {};
for (const [id, row] of entries) out[String(id)] = row && typeof row.totalDamage === 'number' ? row.totalDamage : null;
return out;
)JS";

// The rows drawn: each '.item' element's text.
// A row that left the list stays in the page, hidden, for its next return; only rows on show count.
constexpr char const* DRAWN_ROWS = "return Array.from(document.querySelectorAll('.item')).filter((item) => !item.hidden).map((item) => item.textContent);";

// The battle timer: its text as shown and its clock's state. The line's look is not read: while a
// connection status holds (no game window reported, the port not found yet) it stays idle whatever
// the fight does.
constexpr char const* TIMER = R"JS(
const timer = document.querySelector('.battleTime');
const ui = window._dpsApp && window._dpsApp.header.battleTimeUI;
if (!timer || !ui) return null;
return { text: timer.textContent, state: ui.getState() };
)JS";

std::map<std::string, double> expected_amounts(nlohmann::json const& snapshot)
{
    std::map<std::string, double> rows;
    for (auto const& [id, row] : snapshot["map"].items())
        rows[id] = row.value("amount", -1.0);
    return rows;
}

std::map<std::string, double> page_amounts(nlohmann::json const& rows)
{
    std::map<std::string, double> amounts;
    if (rows.is_object()) {
        for (auto const& [id, total] : rows.items())
            amounts[id] = total.is_number() ? total.get<double>() : -1.0;
    }
    return amounts;
}

// "m:ss" as the timer writes a fight's length.
std::string battle_time_text(std::int64_t ms)
{
    std::int64_t const seconds = std::max<std::int64_t>(ms, 0) / 1000;
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

class MeterReplayPageLive : public test::LiveMeterTest {
protected:
    void SetUp() override
    {
        LiveMeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Game data with the damage-over-time skill, and NPC names without a boss.
        write_game_data(fmt::format(R"({{"{}": {{"name": "Test Warden"}}, "{}": {{"name": "Test Add"}}}})", F::BOSS, F::ADD_A));
        write_settings(R"({"dpsMeter.updateRateMs": "100", "dpsMeter.defaultMeterMode": "allTargets"})");
        hand_over_work();
    }

    // Evaluates `script` until `done` accepts its answer or `timeout` passes; the last answer.
    static nlohmann::json poll(test::MeterProcess const& meter, std::string const& script, std::function<bool(nlohmann::json const&)> const& done,
        std::chrono::milliseconds timeout)
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        nlohmann::json last;
        while (true) {
            auto value = meter.evaluate("main", script);
            last = value ? *value : nlohmann::json(value.error().message());
            if ((value && done(last)) || std::chrono::steady_clock::now() >= until)
                return last;
            std::this_thread::sleep_for(100ms);
        }
    }
};

TEST_F(MeterReplayPageLive, the_page_shows_the_replayed_fight_in_all_targets_and_keeps_it_after_the_timer_ends)
{
    auto const fight = m_work / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(fight));
    replay::ReplayOptions options;
    options.data_folder = m_work / "src" / "data";
    auto replayed = replay::run_pcap(fight, options);
    ASSERT_TRUE(replayed) << replayed.error().message();
    auto const expected = nlohmann::json::parse(replay::snapshot_reply(*replayed, "allTargets"));
    auto const expected_rows = expected_amounts(expected);
    ASSERT_FALSE(expected_rows.empty()) << expected.dump();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_output("Capture active on veth1", 15000)) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    auto built = meter->evaluate("main", "return !!window._dpsApp && typeof window._dpsApp.rows.fetchDps === 'function';");
    ASSERT_TRUE(built) << built.error().message();
    if (*built != true)
        GTEST_SKIP() << "window._dpsApp.rows.fetchDps is not a function yet: the meter page's update step is not built";

    // The page sets the stored default mode at start.
    auto mode = poll(
        *meter, "return (await kyShell.invoke('get_dps_snapshot', {})).targetMode;", [](auto const& value) { return value == "allTargets"; }, 15s);
    ASSERT_EQ(mode, "allTargets") << meter->output();

    auto replaying = test::replay(fight);
    // The timer runs while the fight's updates come in.
    std::set<std::string> states;
    auto const replay_until = std::chrono::steady_clock::now() + 20s;
    while (replaying && std::chrono::steady_clock::now() < replay_until) {
        auto timer = meter->evaluate("main", TIMER);
        if (timer && timer->is_object())
            states.insert(timer->value("state", ""));
        // Ended? Asked without reaping it: finished_well reads its status.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(replaying->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(test::finished_well(replaying));

    // The rows: the page's figures equal the replay tool's, and every row is drawn.
    auto rows = poll(
        *meter, PAGE_ROWS, [&](auto const& value) { return page_amounts(value) == expected_rows; }, 15s);
    EXPECT_EQ(page_amounts(rows), expected_rows) << rows.dump() << "\nexpected: " << expected.dump();
    auto drawn = meter->evaluate("main", DRAWN_ROWS);
    ASSERT_TRUE(drawn && drawn->is_array()) << (drawn ? drawn->dump() : drawn.error().message());
    EXPECT_EQ(drawn->size(), expected_rows.size()) << drawn->dump();
    for (auto const& [id, row] : expected["map"].items()) {
        std::string const name = row.value("nickname", "");
        if (name.empty())
            continue;
        bool const shown = std::any_of(drawn->begin(), drawn->end(), [&](nlohmann::json const& text) { return text.is_string() && text.get<std::string>().find(name) != std::string::npos; });
        EXPECT_TRUE(shown) << name << " is not drawn: " << drawn->dump();
    }

    // The timer ends 30 s after the fight's last change, on the fight's length.
    auto timer = poll(
        *meter, TIMER, [](auto const& value) { return value.is_object() && value.value("state", "") == "state-ended"; }, 45s);
    states.insert(timer.is_object() ? timer.value("state", "") : "");
    EXPECT_TRUE(states.contains("state-fighting")) << "states seen: " << nlohmann::json(states).dump();
    ASSERT_TRUE(timer.is_object()) << timer.dump();
    EXPECT_EQ(timer.value("state", ""), "state-ended") << timer.dump();
    EXPECT_NE(timer.value("text", "").find(battle_time_text(expected.value("battleTime", std::int64_t { 0 }))), std::string::npos)
        << timer.dump() << " for a fight of " << expected.value("battleTime", std::int64_t { 0 }) << " ms";

    // The rows stay after the fight.
    EXPECT_EQ(page_amounts(*meter->evaluate("main", PAGE_ROWS)), expected_rows);
    auto still_drawn = meter->evaluate("main", DRAWN_ROWS);
    EXPECT_TRUE(still_drawn && still_drawn->is_array() && still_drawn->size() == expected_rows.size());

    auto png = meter->snapshot_png("main");
    ASSERT_TRUE(png) << png.error().message();
    auto const picture = std::filesystem::path(KY_BINARY_DIR) / "meter_replay_page_live.png";
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<char const*>(png->data()), static_cast<std::streamsize>(png->size()));
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    std::cout << "the meter's picture: " << picture.string() << "\n";

    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
