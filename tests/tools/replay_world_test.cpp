// The world around the fight through the replay program: the zone change that
// hands the open-world skirmish over, the dungeon, the party, the boss's
// stagger window and death, the entry ledger across a restart, and training
// attempts.

#include "replay.h"
#include "support/child_process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// Runs the program over `capture` with `arguments` and reads what it printed as JSON.
nlohmann::json printed_json(std::filesystem::path const& capture, std::vector<std::string> const& arguments)
{
    std::vector<std::string> argv { KY_REPLAY_PROGRAM };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(capture.string());
    test::CommandResult printed = test::run_command(argv);
    EXPECT_EQ(printed.exit_code, 0) << printed.output;
    EXPECT_TRUE(printed.output.ends_with("\n")) << printed.output;
    return nlohmann::json::parse(printed.output, nullptr, false);
}

class ReplayWorld : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::write_synthetic_fight(m_fight)); }

    test::TempDir m_dir;
    std::filesystem::path const m_fight { m_dir / "fight.pcap" };
};

// The zone change comes 2 s after the skirmish's last hit: the listener is
// called once, at the zone change's time, and reads the skirmish; the boss
// fight in the dungeon is never handed over.
TEST_F(ReplayWorld, the_zone_change_hands_the_skirmish_over_once)
{
    ReplayOptions options;
    options.watch_resets = true;
    auto result = run_pcap(m_fight, options);
    ASSERT_TRUE(result) << result.error().message();
    std::vector<ResetCall> const expected { { F::START_MS + F::ZONE_CHANGE_MS, { { F::FIELD_MOB, F::FIELD_MOB_TOTAL } } } };
    EXPECT_EQ(result->resets, expected);
    // The store no longer holds the skirmish.
    EXPECT_FALSE(figures(*result->store).target_totals.contains(F::FIELD_MOB)) << summary(*result);

    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--resets", m_fight.string() });
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, fmt::format("[{{\"at\":{},\"targets\":{{\"{}\":{}}}}}]\n", F::START_MS + F::ZONE_CHANGE_MS, F::FIELD_MOB, F::FIELD_MOB_TOTAL));
    for (std::vector<std::string> bad : { std::vector<std::string> { "--resets", "--events" }, { "--snapshot", "allTargets", "--resets" },
             { "--resets", "--counters" }, { "--resets", "--resets" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        argv.push_back(m_fight.string());
        test::CommandResult refused = test::run_command(argv);
        EXPECT_EQ(refused.exit_code, 2) << fmt::format("{}", fmt::join(bad, " "));
        EXPECT_EQ(refused.output, "");
    }
}

// After the fight the meter shows the dungeon of the map load, the party's
// figures from the roster and the join, the counters of two map loads and two
// party changes, and the boss, killed, at HP 0 of the maximum its HP updates gave.
TEST_F(ReplayWorld, the_snapshot_shows_the_dungeon_the_party_and_the_killed_boss)
{
    nlohmann::json const snapshot = printed_json(m_fight, { "--snapshot", "mostDamage" });
    ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
    EXPECT_EQ(snapshot["dungeonId"], F::DUNGEON_MAP);
    // The roster and the join; the field map and the dungeon map.
    EXPECT_EQ(snapshot["partyGeneration"], 2);
    EXPECT_EQ(snapshot["zoneGeneration"], 2);
    EXPECT_EQ(snapshot["instanceGeneration"], 2);
    EXPECT_EQ(snapshot["targetId"], F::BOSS);
    EXPECT_EQ(snapshot["targetCurrentHp"], 0);
    EXPECT_EQ(snapshot["targetMaxHp"], F::BOSS_MAX_HP);

    struct Row {
        std::uint32_t entity;
        std::int64_t combat_power;
        std::int32_t gear_score;
    } const rows[] = {
        { F::GLADIATOR, F::GLADIATOR_COMBAT_POWER, F::GLADIATOR_GEAR_SCORE },
        { F::ASSASSIN, F::ASSASSIN_COMBAT_POWER, F::ASSASSIN_GEAR_SCORE },
        { F::ELEMENTALIST, F::ELEMENTALIST_COMBAT_POWER, F::ELEMENTALIST_GEAR_SCORE },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.entity);
        nlohmann::json const& shown = snapshot["map"][std::to_string(row.entity)];
        ASSERT_TRUE(shown.is_object()) << snapshot.dump();
        EXPECT_EQ(shown["combatPower"], row.combat_power);
        EXPECT_EQ(shown["gearScore"], row.gear_score);
    }

    // The templar, who joined the party, fought only the first add.
    nlohmann::json const all = printed_json(m_fight, { "--snapshot", "allTargets" });
    nlohmann::json const& templar = all["map"][std::to_string(F::TEMPLAR)];
    ASSERT_TRUE(templar.is_object()) << all.dump();
    EXPECT_EQ(templar["combatPower"], F::TEMPLAR_COMBAT_POWER);
    EXPECT_EQ(templar["gearScore"], F::TEMPLAR_GEAR_SCORE);
}

// The boss's one stagger window, worked out by hand: it opens at the gauge's
// first step (4.25 s, 250 ms into the fight) and ends with the break at 6 s.
// Each step names the newest pending hit: the elementalist's at 4.21 s among
// three players' (a doubt), the summon's at 5.2 s alone (its owner's), and the
// gladiator's at 6 s beside the assassin's (a doubt); the break takes the rest.
TEST_F(ReplayWorld, the_boss_fight_shows_its_stagger_window)
{
    nlohmann::json const buffs = printed_json(m_fight, { "--buffs", std::to_string(F::BOSS) });
    ASSERT_TRUE(buffs.is_object()) << buffs.dump();
    nlohmann::json const expected = nlohmann::json::parse(fmt::format(R"([{{
        "entity":{},"mobCode":0,"max":1000,"start":250,"end":2000,"result":"break","ended":"break","missing":0,
        "hits":[
            {{"t":210,"actor":{},"skill":16010000,"value":400,"ambiguous":true}},
            {{"t":1200,"actor":{},"skill":13010000,"value":150}},
            {{"t":2000,"actor":{},"skill":11020000,"value":450,"ambiguous":true}}
        ]
    }}])",
        F::BOSS, F::ELEMENTALIST, F::ASSASSIN, F::GLADIATOR));
    EXPECT_EQ(buffs["stagger"], expected) << buffs["stagger"].dump();
}

// The first replay keeps the dungeon entry in the ledger file; a second one,
// of a capture that only binds the same player, reads it back before its first
// packet and shows the dungeon. Without the file it shows none.
TEST_F(ReplayWorld, the_ledger_brings_the_dungeon_back_after_a_restart)
{
    auto const ledger = m_dir / "entry_ledger.json";
    nlohmann::json const first = printed_json(m_fight, { "--ledger", ledger.string(), "--snapshot", "mostDamage" });
    ASSERT_TRUE(first.is_object()) << first.dump();
    EXPECT_EQ(first["dungeonId"], F::DUNGEON_MAP);
    ASSERT_TRUE(std::filesystem::exists(ledger));
    nlohmann::json const saved = nlohmann::json::parse(test::read_file(ledger), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << test::read_file(ledger);
    EXPECT_EQ(saved["local_id"], F::GLADIATOR);
    EXPECT_EQ(saved["map_id"], F::DUNGEON_MAP);
    EXPECT_EQ(saved["roster_dungeon"], F::DUNGEON_MAP);
    // The map load and the run state at their capture times; the roster.
    ASSERT_TRUE(saved["map_load"].is_array()) << saved.dump();
    EXPECT_EQ(saved["map_load"][0], F::START_MS + F::DUNGEON_MAP_MS);
    ASSERT_TRUE(saved["run"].is_array()) << saved.dump();
    EXPECT_EQ(saved["run"][0], F::START_MS + F::DUNGEON_STATE_MS);
    ASSERT_TRUE(saved["roster"].is_array()) << saved.dump();
    EXPECT_EQ(saved["roster"][0], F::START_MS + 3'560);

    auto const restart = m_dir / "restart.pcap";
    ASSERT_TRUE(test::write_local_player_only(restart));
    nlohmann::json const without = printed_json(restart, { "--snapshot", "mostDamage" });
    ASSERT_TRUE(without.is_object()) << without.dump();
    EXPECT_EQ(without["dungeonId"], 0);
    EXPECT_EQ(without["localPlayerId"], F::GLADIATOR);
    nlohmann::json const with = printed_json(restart, { "--ledger", ledger.string(), "--snapshot", "mostDamage" });
    ASSERT_TRUE(with.is_object()) << with.dump();
    EXPECT_EQ(with["dungeonId"], F::DUNGEON_MAP) << with.dump();
}

// Training attempts measured while the capture plays, in a meter that shows
// training targets from the first packet on. The gladiator hits the dummy at
// 4.0, 4.5, 5.0, 5.001 and 7.0 s; the elementalist once at 4.2 s.
TEST(ReplayTraining, attempts_follow_the_limit_and_the_auto_reset)
{
    test::TempDir dir;
    auto const capture = dir / "training.pcap";
    ASSERT_TRUE(test::write_training_session(capture));
    struct Case {
        char const* name;
        std::vector<std::string> options;
        std::int64_t gladiator;
        std::optional<std::int64_t> elementalist;
        bool limit_reached;
    } const cases[] = {
        // Without a limit every hit counts.
        { "no limit", {}, 100 + 110 + 120 + 130 + 140, F::TRAINING_OTHER_HIT_AMOUNT, false },
        // The attempt starts with the first own hit; the hit at exactly 1 s is
        // in, the one a millisecond later closes the attempt and is not; the
        // other player's hit never counts, nor does the late one.
        { "a 1 s limit", { "--train-limit", "1000" }, 100 + 110 + 120, std::nullopt, true },
        // The pause of 1.999 s before the last hit restarts the attempt with it.
        { "a 1 s limit and a 1.5 s auto-reset", { "--train-limit", "1000", "--train-auto-reset", "1500" }, 140, std::nullopt, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), { "--snapshot", "trainTargets" });
        nlohmann::json const snapshot = printed_json(capture, arguments);
        ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
        EXPECT_EQ(snapshot["detailTargetIds"], nlohmann::json::array({ F::TRAINING_DUMMY })) << snapshot.dump();
        EXPECT_EQ(snapshot["trainLimitReached"], c.limit_reached);
        nlohmann::json const& rows = snapshot["map"];
        ASSERT_TRUE(rows.contains(std::to_string(F::GLADIATOR))) << snapshot.dump();
        EXPECT_EQ(rows[std::to_string(F::GLADIATOR)]["amount"], c.gladiator);
        if (c.elementalist) {
            ASSERT_TRUE(rows.contains(std::to_string(F::ELEMENTALIST))) << snapshot.dump();
            EXPECT_EQ(rows[std::to_string(F::ELEMENTALIST)]["amount"], *c.elementalist);
        } else {
            EXPECT_FALSE(rows.contains(std::to_string(F::ELEMENTALIST))) << snapshot.dump();
        }
        if (c.limit_reached)
            EXPECT_EQ(snapshot["battleTime"], 1'000); // the records are pinned to the attempt
    }
    test::CommandResult refused = test::run_command({ KY_REPLAY_PROGRAM, "--train-limit", "soon", capture.string() });
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.output, "");
}

}
}
