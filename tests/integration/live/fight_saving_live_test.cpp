// Finished fights reach the history while the meter runs, as a user would find them on disk:
// the program started as an unprivileged user with the capture right, a boss fight of 20 s
// replayed onto a network device of the test's own namespace, with a game data folder that
// marks the fight's target a dungeon boss. The fight is saved by the periodic save once it
// has been quiet for 10 s, by the quit command, and by SIGTERM in the middle of the fight;
// a meter killed again and again while it saves leaves every file it wrote readable.

#include "combat/records/fight_record.h"
#include "combat/store/targets/targets_read.h"
#include "history/summary_records.h"
#include "replay.h"
#include "support/history_game_data.h"
#include "support/live_harness.h"
#include "support/live_meter_test.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;

// The gladiator strikes the boss every 200 ms from 7 s to 24 s: with the fight's own first
// hits at 4 s the boss fight spans 20 s.
constexpr std::int64_t STREAM_INTERVAL_MS = 200;
constexpr int STREAM_HITS = 86;

// The fight files of a history folder.
std::vector<std::filesystem::path> fight_files(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    return files;
}

// The boss fight's saved record, when history/auto_<boss>_<first hit>.json is there and reads.
std::optional<combat::FightRecord> saved_boss_fight(std::filesystem::path const& app_folder)
{
    for (auto const& file : fight_files(app_folder / "history")) {
        if (!file.filename().string().starts_with(fmt::format("auto_{}_", F::BOSS)))
            continue;
        auto record = ky::json::read_text<combat::FightRecord>(test::read_file(file));
        if (record)
            return *record;
    }
    return std::nullopt;
}

// The masked form of another player's name: its first character and four stars.
std::string masked(std::string const& name)
{
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return name.substr(0, first) + "****";
}

class FightSavingLive : public test::LiveMeterTest {
protected:
    void SetUp() override
    {
        LiveMeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(test::write_history_game_data(data_folder()));
        write_settings(R"({"dpsMeter.updateRateMs": "200"})");
        ASSERT_TRUE(test::write_long_boss_fight(fight_file(), STREAM_INTERVAL_MS, STREAM_HITS));
        hand_over_work();
    }

    std::filesystem::path fight_file() const { return m_work / "fight.pcap"; }

    // A meter whose history maintenance runs every `period`, with `environment` besides.
    std::optional<test::MeterProcess> start_meter(std::chrono::milliseconds period, std::map<std::string, std::string> environment = {})
    {
        environment["KY_TEST_HISTORY_PERIOD_MS"] = std::to_string(period.count());
        auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path(), .environment = std::move(environment) });
        if (meter && !meter->wait_for_output("Capture active on veth1", 15000)) {
            ADD_FAILURE() << meter->output();
            return std::nullopt;
        }
        return meter;
    }

    // Plays the capture onto the device; `during` runs every 100 ms until it ends.
    static void play(std::filesystem::path const& file, std::function<void()> const& during = {})
    {
        auto replaying = test::replay(file);
        ASSERT_TRUE(replaying);
        auto const until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            siginfo_t info {};
            if (::waitid(P_PID, static_cast<id_t>(replaying->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                break;
            if (during)
                during();
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(test::finished_well(replaying));
    }

    // What the replay tool finds in the same capture: the figures and the boss fight's span
    // from its first to its last hit.
    struct Replayed {
        replay::Figures figures;
        std::int64_t boss_span_ms { 0 };
    };
    Replayed replayed() const
    {
        replay::ReplayOptions options;
        options.data_folder = data_folder();
        auto replayed = replay::run_pcap(fight_file(), options);
        EXPECT_TRUE(replayed) << (replayed ? "" : replayed.error().message());
        if (!replayed)
            return {};
        auto const targets = replayed->store->targets().targets();
        auto const boss = targets.find(F::BOSS);
        EXPECT_NE(boss, targets.end());
        return { replay::figures(*replayed->store), boss == targets.end() ? 0 : boss->second.last_ms - boss->second.first_ms };
    }

    // The whole fight as saved: its id from its first hit, the replay's figures, the
    // local player's name whole and the others' masked.
    void expect_whole_fight(combat::FightRecord const& record) const
    {
        auto const [figures, span] = replayed();
        EXPECT_EQ(record.id, fmt::format("auto_{}_{}", F::BOSS, record.start_time_ms));
        EXPECT_EQ(record.target_id, static_cast<std::int32_t>(F::BOSS));
        EXPECT_EQ(record.total_damage, figures.target_totals.at(F::BOSS));
        // Played onto a device in real time, the live span may differ from the file's by the
        // replay's and the device's own delays, more so on a busy machine.
        EXPECT_NEAR(static_cast<double>(record.duration_ms), static_cast<double>(span), 250.0);
        EXPECT_FALSE(record.is_train);
        std::map<std::int32_t, std::int64_t> skill_damage;
        for (auto const& skill : record.details.skills)
            skill_damage[skill.actor_id] += skill.dmg;
        EXPECT_EQ(skill_damage[F::GLADIATOR], figures.attackers.at(F::BOSS).at(F::GLADIATOR));
        EXPECT_EQ(skill_damage[F::ELEMENTALIST], figures.attackers.at(F::BOSS).at(F::ELEMENTALIST));
        std::map<std::int32_t, std::string> names;
        for (auto const& actor : record.actors)
            names[actor.actor_id] = actor.nickname;
        EXPECT_EQ(names[F::GLADIATOR], F::GLADIATOR_NAME);
        EXPECT_EQ(names[F::ASSASSIN], masked(F::ASSASSIN_NAME));
        EXPECT_EQ(names[F::ELEMENTALIST], masked(F::ELEMENTALIST_NAME));
    }
};

TEST_F(FightSavingLive, the_running_meter_saves_the_boss_fight_once_it_is_quiet)
{
    auto meter = start_meter(1s);
    ASSERT_TRUE(meter);
    play(fight_file());

    // The periodic save writes the fight while it lasts (it is longer than 15 s) and once
    // more, whole, after 10 s without a hit; the fight is then remembered and saved no more.
    // A save made in the fight's last 250 ms has its length but not yet its last
    // hits: the whole fight is the one with every hit's damage.
    auto const totals = replayed().figures.target_totals;
    auto const whole = totals.find(F::BOSS);
    ASSERT_NE(whole, totals.end());
    auto const whole_damage = whole->second;
    std::optional<combat::FightRecord> saved;
    auto const until = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < until) {
        saved = saved_boss_fight(app_folder());
        // The fight's slice follows its history file in the same save.
        if (saved && saved->total_damage == whole_damage && std::filesystem::is_regular_file(app_folder() / "slices" / (saved->id + ".json")))
            break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(saved) << meter->output();
    expect_whole_fight(*saved);
    EXPECT_EQ(fight_files(app_folder() / "history").size(), 1u);
    // Its evidence slice, cut from the packets the meter holds, lies beside it with its share record.
    EXPECT_TRUE(std::filesystem::is_regular_file(app_folder() / "slices" / (saved->id + ".kyes.gz"))) << meter->output();
    EXPECT_TRUE(std::filesystem::is_regular_file(app_folder() / "slices" / (saved->id + ".json"))) << meter->output();
}

TEST_F(FightSavingLive, quitting_saves_the_fight_the_periodic_save_has_not_written)
{
    // Maintenance far away: only the quit saves. The update site refuses every
    // connection, so an update check waits a second, then three, between its tries.
    auto meter = start_meter(10min, { { "KY_TEST_UPDATE_SITE", "https://127.0.0.1:9/" }, { "KY_TEST_UPDATE_KEY", std::string(64, '0') } });
    ASSERT_TRUE(meter);
    play(fight_file());
    EXPECT_FALSE(saved_boss_fight(app_folder()));
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    // The quit comes while the check waits to try again: its page's reply, still
    // pending, goes with the program's end and must not outlive the window shell.
    (void)meter->evaluate("main", "kyShell.invoke('check_for_update', { ask: false }).catch(() => {}); kyShell.invoke('quit_app', {}); return true;", 5000);
    EXPECT_EQ(meter->wait_for_exit(15000), 0) << meter->output();
    EXPECT_EQ(meter->output().find("AddressSanitizer"), std::string::npos) << meter->output();
    auto quit_saved = saved_boss_fight(app_folder());
    ASSERT_TRUE(quit_saved) << meter->output();
    expect_whole_fight(*quit_saved);
    EXPECT_EQ(fight_files(app_folder() / "history").size(), 1u);
}

TEST_F(FightSavingLive, sigterm_in_the_middle_of_the_fight_saves_it_and_exits_with_0)
{
    // Maintenance far away: only the quit saves.
    auto meter = start_meter(10min);
    ASSERT_TRUE(meter);
    std::optional<int> code;
    auto const started = std::chrono::steady_clock::now();
    play(fight_file(), [&] {
        // 22 s into the capture the boss fight is 8 s old and still going on.
        if (!code && std::chrono::steady_clock::now() - started > 22s)
            code = meter->terminate();
    });
    EXPECT_EQ(code, 0) << meter->output();
    auto saved = saved_boss_fight(app_folder());
    ASSERT_TRUE(saved) << meter->output();
    EXPECT_EQ(saved->id, fmt::format("auto_{}_{}", F::BOSS, saved->start_time_ms));
    EXPECT_GE(saved->duration_ms, 5'000);
    EXPECT_LT(saved->duration_ms, F::BOSS_STREAM_START_MS + (STREAM_HITS - 1) * STREAM_INTERVAL_MS - 4'000);
    // The local character's sheet is kept as well.
    auto sheets = nlohmann::json::parse(test::read_file(app_folder() / "character_sheets.json"), nullptr, false);
    auto const key = fmt::format("{}:{}", F::GLADIATOR_SERVER, F::GLADIATOR_NAME);
    ASSERT_TRUE(sheets.is_object() && sheets.contains(key)) << sheets.dump();
    EXPECT_EQ(sheets[key]["level"], F::GLADIATOR_LEVEL);
    EXPECT_EQ(sheets[key]["combatPower"], F::GLADIATOR_COMBAT_POWER);
}

TEST_F(FightSavingLive, a_meter_killed_again_and_again_while_it_saves_leaves_every_file_readable)
{
    // Each meter sees a part of the fight; once it has seen 6 s of it, a listing and SIGTERM
    // start the history's writes and SIGKILL follows at another moment of them each time.
    auto meter = start_meter(100ms);
    ASSERT_TRUE(meter);
    int kills = 0;
    auto last_start = std::chrono::steady_clock::now();
    auto const played = std::chrono::steady_clock::now();
    play(fight_file(), [&] {
        auto const now = std::chrono::steady_clock::now();
        if (!meter || now - played < 20s || now - last_start < 6s)
            return;
        // A listing writes the index and the bests while the quit saves.
        (void)meter->evaluate("main", "kyShell.invoke('get_fight_history', {}); return true;", 3000);
        ::kill(meter->pid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * (kills % 6)));
        ::kill(meter->pid(), SIGKILL);
        (void)meter->wait_for_exit(5000);
        ++kills;
        meter.reset();
        if (auto next = start_meter(100ms))
            meter.emplace(std::move(*next));
        last_start = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(meter);
    // The last meter's rounds save what it saw once that is quiet; it is killed meanwhile.
    std::this_thread::sleep_for(10500ms);
    ::kill(meter->pid(), SIGKILL);
    (void)meter->wait_for_exit(5000);
    EXPECT_GE(kills, 1);

    auto const files = fight_files(app_folder() / "history");
    for (auto const& file : files) {
        SCOPED_TRACE(file.string());
        auto record = ky::json::read_text<combat::FightRecord>(test::read_file(file));
        EXPECT_TRUE(record) << (record ? "" : record.error().message());
    }
    if (std::filesystem::exists(app_folder() / "history-index.json"))
        EXPECT_TRUE(ky::json::read_text<history::SummaryIndex>(test::read_file(app_folder() / "history-index.json")));
    if (std::filesystem::exists(app_folder() / "personal_bests.json"))
        EXPECT_TRUE(ky::json::read_text<history::BestsFile>(test::read_file(app_folder() / "personal_bests.json")));
}

}
}
