// The meter as a user runs it, end to end: the program started as an
// unprivileged user with the capture right, on a desktop of the test's own with
// the game's window open, reading a fight replayed onto a network device of the
// test's own namespace; what its page receives is read through the test build's
// control socket.

#include "combat/views/dps_calculator.h"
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
#include <numeric>
#include <unistd.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;

// What a snapshot's rows say: row id to damage.
std::map<std::string, double> row_amounts(nlohmann::json const& snapshot)
{
    std::map<std::string, double> rows;
    if (snapshot.contains("map") && snapshot["map"].is_object()) {
        for (auto const& [id, row] : snapshot["map"].items())
            rows[id] = row.value("amount", -1.0);
    }
    return rows;
}

class MeterLive : public test::LiveMeterTest {
protected:
    void SetUp() override
    {
        LiveMeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A game data folder with the damage-over-time skill and the boss marked.
        write_game_data(fmt::format(R"({{"{}": {{"name": "Test Boss", "isBoss": true}}}})", F::BOSS));
        write_settings(R"({"dpsMeter.updateRateMs": "100"})");
        hand_over_work();
    }

    std::optional<test::MeterProcess> start_meter(bool capture_right = true)
    {
        return test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path(), .capture_right = capture_right });
    }

    // Records every "dps-update" the meter page receives, with its arrival time.
    static void record_updates(test::MeterProcess const& meter)
    {
        ASSERT_TRUE(meter.wait_for_page("main")) << meter.output();
        auto installed = meter.evaluate("main",
            "window.__updates = []; await kyShell.listen('dps-update', (e) => window.__updates.push({ t: performance.now(), rows: Object.keys((e.payload && e.payload.map) || {}).length })); return true;");
        ASSERT_TRUE(installed) << installed.error().message() << meter.output();
    }

    static std::vector<double> arrival_times(test::MeterProcess const& meter)
    {
        auto updates = meter.evaluate("main", "return window.__updates.map((u) => u.t);");
        EXPECT_TRUE(updates && updates->is_array());
        if (!updates || !updates->is_array())
            return {};
        return updates->get<std::vector<double>>();
    }

    // Keeps the last "ping-update" and "flight-power" the page receives.
    static void record_footer_readings(test::MeterProcess const& meter)
    {
        auto installed = meter.evaluate("main",
            "window.__readings = {}; "
            "await kyShell.listen('ping-update', (e) => { window.__readings.ping = e.payload; }); "
            "await kyShell.listen('flight-power', (e) => { window.__readings.fp = e.payload; }); return true;");
        ASSERT_TRUE(installed) << installed.error().message() << meter.output();
    }

    // The footer shows the ping the half-second loop sent, and the flight power's
    // refill timer from the reading it sent; both are sent again every 2 s.
    static void expect_footer_readings(test::MeterProcess const& meter)
    {
        nlohmann::json shown;
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto read = meter.evaluate("main",
                "const r = window.__readings; const ping = document.querySelector('.footer .ping'); "
                "const fp = document.querySelector('.footer .fpTimer'); "
                "return { ping: r.ping === undefined ? null : r.ping, fp: r.fp === undefined ? null : r.fp, "
                "pingShown: !!ping && !ping.hidden, pingText: (document.querySelector('.footer .pingText') || {}).textContent || '', "
                "fpShown: !!fp && !fp.hidden, fpText: (document.querySelector('.footer .fpTime') || {}).textContent || '' };");
            ASSERT_TRUE(read) << read.error().message() << meter.output();
            shown = *read;
            if (shown["ping"].is_number() && shown["fp"].is_object() && shown["pingShown"] == true && shown["fpShown"] == true)
                break;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(shown["ping"].is_number()) << shown.dump() << meter.output();
        EXPECT_EQ(shown["pingShown"], true) << shown.dump();
        EXPECT_EQ(shown["pingText"], fmt::format("{}ms", shown["ping"].get<std::int64_t>())) << shown.dump();
        ASSERT_TRUE(shown["fp"].is_object()) << shown.dump() << meter.output();
        EXPECT_EQ(shown["fp"]["current"], F::FLIGHT_POWER_NOW) << shown.dump();
        EXPECT_EQ(shown["fp"]["max"], F::FLIGHT_POWER_MAX) << shown.dump();
        EXPECT_EQ(shown["fp"]["name"], F::GLADIATOR_NAME) << shown.dump();
        EXPECT_EQ(shown["fpShown"], true) << shown.dump();
        EXPECT_NE(shown["fpText"], "") << shown.dump();
    }

    static bool capture_active(test::MeterProcess const& meter)
    {
        return meter.wait_for_output("Capture active on veth1", 15000);
    }
};

TEST_F(MeterLive, the_page_gets_the_rows_of_the_replayed_fight_and_sigterm_saves_and_exits_0)
{
    auto const fight = m_work / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight_with_flight_power(fight));
    write_settings(R"({"dpsMeter.updateRateMs": "100", "dpsMeter.showFpTimer": "true"})");
    replay::ReplayOptions options;
    options.data_folder = m_work / "src" / "data";
    auto replayed = replay::run_pcap(fight, options);
    ASSERT_TRUE(replayed) << replayed.error().message();

    auto meter = start_meter();
    ASSERT_TRUE(meter);
    ASSERT_TRUE(capture_active(*meter)) << meter->output();
    record_updates(*meter);
    record_footer_readings(*meter);
    auto replaying = test::replay(fight);
    EXPECT_TRUE(test::finished_well(replaying));
    expect_footer_readings(*meter);

    for (auto const* mode : { "bossTargets", "allTargets" }) {
        SCOPED_TRACE(mode);
        auto const expected = nlohmann::json::parse(replay::snapshot_reply(*replayed, mode));
        if (std::string(mode) != "bossTargets") {
            auto set = meter->evaluate("main", fmt::format("return await kyShell.invoke('set_target_mode', {{ mode: '{}' }});", mode));
            ASSERT_TRUE(set) << set.error().message();
        }
        // The live store catches up with the file within a few update periods.
        std::map<std::string, double> live;
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto snapshot = meter->evaluate("main", "return await kyShell.invoke('get_dps_snapshot', {});");
            ASSERT_TRUE(snapshot) << snapshot.error().message() << meter->output();
            live = row_amounts(*snapshot);
            if (live == row_amounts(expected))
                break;
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(live, row_amounts(expected)) << meter->output();
    }
    EXPECT_FALSE(arrival_times(*meter).empty());

    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    auto settings = nlohmann::json::parse(test::read_file(app_folder() / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << test::read_file(app_folder() / "settings.json");
    EXPECT_EQ(settings.value("dpsMeter.updateRateMs", ""), "100");
}

TEST_F(MeterLive, dps_update_follows_the_set_period_and_resends_an_idle_meter_every_2_s)
{
    auto const stream = m_work / "stream.pcap";
    // Hits every 20 ms for 3 s: faster than the 100 ms period.
    ASSERT_TRUE(test::write_hit_stream(stream, 20, 150));
    // Every hit changes the rows of a meter that shows all targets. The page sets
    // its starting mode itself, at a moment of its own after it loads, so the
    // mode comes from the setting the page starts with rather than from a call
    // that the page's own could follow.
    write_settings(R"({"dpsMeter.updateRateMs": "100", "dpsMeter.defaultMeterMode": "allTargets"})");
    auto meter = start_meter();
    ASSERT_TRUE(meter);
    ASSERT_TRUE(capture_active(*meter)) << meter->output();
    record_updates(*meter);
    auto replaying = test::replay(stream);
    EXPECT_TRUE(test::finished_well(replaying));
    std::this_thread::sleep_for(6500ms);
    auto const times = arrival_times(*meter);
    ASSERT_GE(times.size(), 10u) << meter->output();

    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    // Never faster than the period. The page's clock also sees the delivery's
    // jitter, a late update followed by one on time, so runs of five gaps are
    // measured: a meter that sends too often shortens every one of them. Five
    // periods are 500 ms; a sanitizer build on a busy machine delays single
    // deliveries by up to about 60 ms, while a meter sending twice a period
    // would show some 250 ms.
    for (std::size_t i = 0; i + 5 <= gaps.size(); ++i)
        EXPECT_GE(std::accumulate(gaps.begin() + i, gaps.begin() + i + 5, 0.0), 400.0) << "from update " << i;
    // While hits come, about once a period: a run of 15 updates no gap of which
    // is over two periods.
    std::size_t run = 0;
    std::size_t longest = 0;
    for (double gap : gaps) {
        run = gap <= 200.0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 15u);
    // Idle at the end: every 2 s or a little more.
    ASSERT_GE(gaps.size(), 2u);
    for (std::size_t i = gaps.size() - 2; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 1900.0);
        EXPECT_LE(gaps[i], 2600.0);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

TEST_F(MeterLive, without_the_capture_right_the_meter_says_so_within_its_window_and_the_rest_runs)
{
    auto meter = start_meter(false);
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    EXPECT_TRUE(meter->wait_for_output("Npcap is not installed — packet capture disabled", 15000)) << meter->output();
    // Waits in the page for `condition` (an expression), at most 30 s, then answers it.
    auto page_waits_for = [&](std::string const& condition) {
        return meter->evaluate("main",
            "const until = Date.now() + 30000;"
            " while (!("
                + condition + ") && Date.now() < until) await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));"
                              " return !!("
                + condition + ");",
            40000);
    };
    // The notice, wholly inside the window once the window has grown to show it.
    auto const inside = "(() => { const n = document.querySelector('.kyConfirm'); if (!n) return false; const r = n.getBoundingClientRect();"
                        " return r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight; })()";
    auto shown = page_waits_for(inside);
    ASSERT_TRUE(shown && *shown == true) << meter->output();
    auto facts = meter->evaluate("main",
        "const n = document.querySelector('.kyConfirm'); return { rightNamed: n.textContent.includes('capture right'),"
        " headerAbove: n.previousElementSibling && n.previousElementSibling.classList.contains('header'), height: window.innerHeight };");
    ASSERT_TRUE(facts) << meter->output();
    EXPECT_EQ((*facts)["rightNamed"], true);
    EXPECT_EQ((*facts)["headerAbove"], true);

    // Escape closes it, and the window fits the meter again: smaller than with the notice.
    ASSERT_TRUE(meter->evaluate("main", "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;"));
    auto const fitted = "!document.querySelector('.kyConfirm') && Math.abs(window.innerHeight - Math.ceil(document.querySelector('.meter').getBoundingClientRect().height) - 10) <= 1"
                        " && window.innerHeight < "
        + std::to_string((*facts)["height"].get<int>());
    auto closed = page_waits_for(fitted);
    EXPECT_TRUE(closed && *closed == true) << meter->output();

    // Capture off is said in the footer, before the game's absence, and in the status.
    auto footer = page_waits_for("document.querySelector('.battleTime') && !document.querySelector('.battleTime').hidden"
                                 " && document.querySelector('.battleTimeStatus').textContent === 'Capture off'");
    EXPECT_TRUE(footer && *footer == true) << meter->output();
    auto status = meter->evaluate("main", "return await kyShell.invoke('get_capture_status', {});");
    ASSERT_TRUE(status && status->is_object()) << meter->output();
    EXPECT_EQ((*status)["pcapMissing"], "captureRight");
    EXPECT_EQ((*status)["pcapError"], "Packet capture needs root or the capture capability (cap_net_raw) for this program");
    auto snapshot = meter->evaluate("main", "return await kyShell.invoke('get_dps_snapshot', {});");
    EXPECT_TRUE(snapshot && snapshot->is_object()) << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}
}
}
