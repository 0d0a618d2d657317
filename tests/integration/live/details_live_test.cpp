// The Details window as a user opens it during a fight: the program started as an unprivileged
// user with the capture right, the synthetic fight replayed onto a network device of the test's
// own namespace, then a click on a meter row. The window's party bars must hold what the replay
// tool's details context gives for the same capture: one bar per actor with their damage over
// every target, in the compact form, largest first after the "All" bar.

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
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;

// The bars drawn, in order: name and damage text ("All" first).
constexpr char const* PARTY_BARS = R"JS(
return Array.from(document.querySelectorAll('.detailsPartyBar')).map((bar) => {
  const part = (name) => { const el = bar.querySelector(name); return el ? el.textContent.trim() : null; };
  return [part('.detailsPartyName'), part('.detailsPartyDamage')];
});
)JS";

// The page's compact damage: millions and thousands with two decimals, else whole.
std::string compact(double value)
{
    if (std::abs(value) >= 1'000'000)
        return fmt::format("{:.2f}m", value / 1'000'000);
    if (std::abs(value) >= 1'000)
        return fmt::format("{:.2f}k", value / 1'000);
    return fmt::format("{}", std::llround(value));
}

// The party bars of all targets from the details context: per actor the sum of their damage
// over every target with an id above 0, largest first, named by the actor name rule.
std::vector<std::pair<std::string, std::string>> expected_bars(nlohmann::json const& context)
{
    std::map<std::string, double> damage;
    for (auto const& target : context["targets"]) {
        if (target.value("targetId", 0) <= 0)
            continue;
        for (auto const& [id, amount] : target["actorDamage"].items()) {
            if (std::stoll(id) > 0)
                damage[id] += amount.get<double>();
        }
    }
    std::map<std::string, std::string> names;
    for (auto const& actor : context["actors"]) {
        std::string const id = std::to_string(actor.value("actorId", 0));
        std::string const nickname = actor.value("nickname", "");
        names[id] = nickname.empty() || nickname == id ? "#" + id : nickname;
    }
    std::vector<std::pair<std::string, double>> ordered;
    for (auto const& [id, amount] : damage)
        ordered.emplace_back(names.contains(id) ? names[id] : "#" + id, amount);
    std::stable_sort(ordered.begin(), ordered.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
    std::vector<std::pair<std::string, std::string>> bars;
    for (auto const& [name, amount] : ordered)
        bars.emplace_back(name, compact(amount));
    return bars;
}

std::vector<std::pair<std::string, std::string>> page_bars(nlohmann::json const& bars)
{
    std::vector<std::pair<std::string, std::string>> read;
    if (!bars.is_array())
        return read;
    for (auto const& bar : bars) {
        if (!bar.is_array() || bar.size() != 2 || !bar[0].is_string() || !bar[1].is_string())
            continue;
        read.emplace_back(bar[0].get<std::string>(), bar[1].get<std::string>());
    }
    // The "All" bar comes first and carries no figures of its own.
    if (!read.empty())
        read.erase(read.begin());
    return read;
}

class DetailsLive : public test::LiveMeterTest {
protected:
    void SetUp() override
    {
        LiveMeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        write_game_data(fmt::format(R"({{"{}": {{"name": "Test Warden"}}, "{}": {{"name": "Test Add"}}}})", F::BOSS, F::ADD_A));
        write_settings(R"({"dpsMeter.updateRateMs": "100", "dpsMeter.defaultMeterMode": "allTargets"})");
        hand_over_work();
    }

    static nlohmann::json poll(test::MeterProcess const& meter, std::string const& label, std::string const& script,
        std::function<bool(nlohmann::json const&)> const& done, std::chrono::milliseconds timeout)
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        nlohmann::json last;
        while (true) {
            auto value = meter.evaluate(label, script);
            last = value ? *value : nlohmann::json(value.error().message());
            if ((value && done(last)) || std::chrono::steady_clock::now() >= until)
                return last;
            std::this_thread::sleep_for(200ms);
        }
    }
};

TEST_F(DetailsLive, a_meter_row_opens_the_details_window_whose_party_bars_show_the_replayed_fight)
{
    auto const fight = m_work / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(fight));
    replay::ReplayOptions options;
    options.data_folder = m_work / "src" / "data";
    auto replayed = replay::run_pcap(fight, options);
    ASSERT_TRUE(replayed) << replayed.error().message();
    auto const context = nlohmann::json::parse(replay::context_reply(*replayed));
    auto const bars = expected_bars(context);
    ASSERT_GE(bars.size(), 2u) << context.dump();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_output("Capture active on veth1", 15000)) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    auto replaying = test::replay(fight);
    ASSERT_TRUE(replaying);
    auto const replay_until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < replay_until) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(replaying->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(test::finished_well(replaying));

    // The store holds the whole fight once the core's context equals the replay tool's.
    auto core_context = poll(
        *meter, "main", "return await kyShell.invoke('get_details_context', {});",
        [&](auto const& value) { return value.is_object() && expected_bars(value) == bars; }, 15s);
    ASSERT_EQ(expected_bars(core_context), bars) << core_context.dump();

    // A click on a meter row, as the user makes it.
    auto rows = poll(
        *meter, "main", "return document.querySelectorAll('.item:not([hidden])').length;", [](auto const& value) { return value.is_number() && value.template get<int>() > 0; }, 15s);
    ASSERT_TRUE(rows.is_number() && rows.get<int>() > 0) << rows.dump();
    ASSERT_TRUE(meter->evaluate("main", "document.querySelector('.item:not([hidden])').click(); return true;"));
    ASSERT_TRUE(meter->wait_for_page("details", 20000)) << meter->output();

    // The bars settle once the figures have counted up.
    auto drawn = poll(
        *meter, "details", PARTY_BARS, [&](auto const& value) { return page_bars(value) == bars; }, 20s);
    EXPECT_EQ(page_bars(drawn), bars) << drawn.dump() << "\ncontext: " << context.dump();

    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
