// The synthetic fight through the replay tool's pipeline: the figures the built
// decoders produce, decided on the capture's own clock.

#include "combat/records/meter_snapshot.h"
#include "combat/records/target_details.h"
#include "replay.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/store_builders.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// What the fight books: every hit that reached the capture, the damage-over-time
// tick and the heal; the hit in the lost segment never counts. The two players
// of another server who strike the gladiator are booked as healers: an event
// between two players is never damage on a target.
Figures expected_figures()
{
    Figures figures;
    figures.hits = 14;
    figures.target_totals = { { F::BOSS, 4'320 }, { F::ADD_A, 830 }, { F::ADD_B, 740 } };
    figures.attackers[F::BOSS] = { { F::GLADIATOR, 2'250 }, { F::ASSASSIN, 1'500 }, { F::ELEMENTALIST, 510 }, { F::SUMMON, 60 } };
    figures.attackers[F::ADD_A] = { { F::GLADIATOR, 400 }, { F::ASSASSIN, 250 }, { F::TEMPLAR, 180 } };
    figures.attackers[F::ADD_B] = { { F::GLADIATOR, 500 }, { F::ASSASSIN, 150 }, { F::ELEMENTALIST, 90 } };
    figures.heals = { { F::ELEMENTALIST, 120 }, { F::RANGER, 3'000 + 4'000 + 3'500 }, { F::SORCERER, 1'500 } };
    return figures;
}

ReplayOptions fight_options()
{
    ReplayOptions options;
    options.dot_ids = { F::DOT_SKILL };
    return options;
}

TEST(Replay, the_synthetic_fight_fills_the_store)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::LogCapture log;

    auto result = run_pcap(path, fight_options());
    ASSERT_TRUE(result) << result.error().message();

    EXPECT_EQ(figures(*result->store), expected_figures()) << summary(*result);
    EXPECT_EQ(result->locked_port, F::SERVER_PORT);
    EXPECT_EQ(result->gaps, 1u);
    EXPECT_EQ(result->ping_ms, 40u);
    auto const warnings = log.messages(logging::Level::Warn);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                  "26 bytes from port 7777 never reached the capture (on replay): reading on from the next whole packet"),
        1);
    // The kill record of the local player's death, after the ranger's three hits.
    auto const infos = log.messages(logging::Level::Info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "death recap: killed by Vorgath after 3 hits"), 1);
}

TEST(Replay, a_capture_that_starts_mid_stream_resynchronises)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path, nullptr, test::FightStart::MidMessage));

    auto result = run_pcap(path, fight_options());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(figures(*result->store), expected_figures()) << summary(*result);
}

TEST(Replay, the_same_capture_decides_the_same_every_time)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    auto first = run_pcap(path, fight_options());
    auto second = run_pcap(path, fight_options());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(summary(*first), summary(*second));
}

TEST(Replay, the_summary_lists_a_target_record_without_attackers)
{
    ReplayResult result;
    result.store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*result.store).target_total(4'242, 0);
    EXPECT_NE(summary(result).find("target 4242: total 0\n"), std::string::npos);
}

TEST(Replay, a_missing_file_is_an_error)
{
    auto result = run_pcap("/nonexistent/fight.pcap");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("Cannot read /nonexistent/fight.pcap"), std::string::npos);
}

}
}

namespace ky::replay {
namespace {

// What the meter shows of the synthetic fight, worked out by hand. The replay has
// no game data, so there are no mob codes or boss flags. The records of the fight
// name the players and bind the local one, the gladiator; the party roster and
// the templar's join give every member's row its combat power and gear score,
// and a member without damage still has a row; the summon's damage is its
// owner's. The meter is in the dungeon of the second map load.
struct PartyMember {
    std::uint32_t entity;
    char const* name;
    char const* job;
    std::int64_t combat_power;
    std::int32_t gear_score;
};

constexpr PartyMember PARTY[] = {
    { F::GLADIATOR, F::GLADIATOR_NAME, "검성", F::GLADIATOR_COMBAT_POWER, F::GLADIATOR_GEAR_SCORE },
    { F::ASSASSIN, F::ASSASSIN_NAME, "살성", F::ASSASSIN_COMBAT_POWER, F::ASSASSIN_GEAR_SCORE },
    { F::ELEMENTALIST, F::ELEMENTALIST_NAME, "정령성", F::ELEMENTALIST_COMBAT_POWER, F::ELEMENTALIST_GEAR_SCORE },
    { F::TEMPLAR, F::TEMPLAR_NAME, "수호성", F::TEMPLAR_COMBAT_POWER, F::TEMPLAR_GEAR_SCORE },
};

// A party member's row without damage.
combat::MeterRow party_row(std::uint32_t entity)
{
    combat::MeterRow row;
    for (PartyMember const& member : PARTY) {
        if (member.entity != entity)
            continue;
        row.nickname = member.name;
        row.job = member.job;
        row.combat_power = member.combat_power;
        row.gear_score = member.gear_score;
    }
    return row;
}

combat::MeterRow meter_row(std::uint32_t entity, double amount, double battle_ms, double total)
{
    combat::MeterRow row = party_row(entity);
    row.amount = amount;
    row.dps = 1000.0 * amount / battle_ms;
    row.damage_contribution = amount / total * 100.0;
    return row;
}

combat::MeterRow local_row(double amount, double battle_ms, double total)
{
    combat::MeterRow row = meter_row(F::GLADIATOR, amount, battle_ms, total);
    // Its fall at 5.25 s lies inside every fight these tests look at.
    row.deaths = 1;
    return row;
}

// The stagger a row's player took off the boss's gauge with one skill.
void add_stagger(combat::MeterRow& row, std::int32_t skill, std::int64_t stagger)
{
    row.stagger += stagger;
    row.stagger_skills[skill] += stagger;
}

// The boss's gauge steps: the elementalist's 400, the assassin's summon's 150,
// the gladiator's break of the last 450.
void add_boss_stagger(combat::DpsSnapshot& snapshot)
{
    add_stagger(snapshot.map[F::GLADIATOR], 11'020'000, 450);
    add_stagger(snapshot.map[F::ASSASSIN], 13'010'000, 150);
    add_stagger(snapshot.map[F::ELEMENTALIST], 16'010'000, 400);
}

// An empty snapshot of a meter that knows the local player, the dungeon and
// the party: two map loads, the roster and the join; every member's row empty.
combat::DpsSnapshot empty_snapshot()
{
    combat::DpsSnapshot snapshot = combat::DpsSnapshot::empty();
    snapshot.local_player_id = F::GLADIATOR;
    snapshot.dungeon_id = F::DUNGEON_MAP;
    snapshot.zone_generation = 2;
    snapshot.instance_generation = 2;
    snapshot.party_generation = 2;
    for (PartyMember const& member : PARTY)
        snapshot.map[static_cast<std::int32_t>(member.entity)] = party_row(member.entity);
    return snapshot;
}

class ReplayMeter : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::TempDir dir;
        auto const path = dir / "fight.pcap";
        ASSERT_TRUE(test::write_synthetic_fight(path));
        auto replayed = run_pcap(path, fight_options());
        ASSERT_TRUE(replayed) << replayed.error().message();
        result = new ReplayResult(std::move(*replayed));
    }
    static void TearDownTestSuite()
    {
        delete result;
        result = nullptr;
    }

    static combat::DpsSnapshot snapshot(std::string_view mode)
    {
        std::string text = snapshot_reply(*result, mode);
        auto read = ky::json::read_text<combat::DpsSnapshot>(text);
        EXPECT_TRUE(read) << text;
        return read ? *read : combat::DpsSnapshot {};
    }

    static inline ReplayResult* result = nullptr;
};

TEST_F(ReplayMeter, the_boss_is_the_target_with_most_damage_and_the_latest_hit)
{
    // The boss: hits from 4.0 s to 6.7 s after the start, 4,320 damage; the
    // templar never hit it. Killed, it shows HP 0 and all its HP taken.
    double const battle = 2'700;
    double const total = 4'320;
    for (std::string mode : { "mostDamage", "mostRecent" }) {
        combat::DpsSnapshot expected = empty_snapshot();
        expected.map[F::GLADIATOR] = local_row(2'250, battle, total);
        expected.map[F::ASSASSIN] = meter_row(F::ASSASSIN, 1'500 + 60, battle, total);
        expected.map[F::ELEMENTALIST] = meter_row(F::ELEMENTALIST, 510, battle, total);
        expected.map[F::ELEMENTALIST].heal_amount = 120;
        expected.map[F::ELEMENTALIST].hps = 1000.0 * 120 / battle;
        add_boss_stagger(expected);
        expected.target_mode = mode;
        expected.target_id = F::BOSS;
        expected.detail_target_ids = { F::BOSS };
        expected.battle_time = 2'700;
        expected.target_max_hp = F::BOSS_MAX_HP;
        expected.target_current_hp = 0;
        expected.target_total_damage = F::BOSS_MAX_HP;
        EXPECT_EQ(snapshot(mode), expected) << mode;
    }
}

TEST_F(ReplayMeter, the_local_players_last_target_is_the_second_add)
{
    // The gladiator's last hit, in the tunnelled stretch: the second add, hit
    // from 5.0 s to 6.5 s; the heal came before.
    double const battle = 1'500;
    double const total = 740;
    combat::DpsSnapshot expected = empty_snapshot();
    expected.map[F::GLADIATOR] = local_row(500, battle, total);
    expected.map[F::ASSASSIN] = meter_row(F::ASSASSIN, 150, battle, total);
    expected.map[F::ELEMENTALIST] = meter_row(F::ELEMENTALIST, 90, battle, total);
    expected.target_mode = "lastHitByMe";
    expected.target_id = F::ADD_B;
    expected.detail_target_ids = { F::ADD_B };
    expected.battle_time = 1'500;
    expected.target_total_damage = 740;
    EXPECT_EQ(snapshot("lastHitByMe"), expected);
}

TEST_F(ReplayMeter, all_targets_add_the_adds_over_the_longest_span)
{
    double const battle = 2'700;
    double const total = 4'320 + 830 + 740;
    combat::DpsSnapshot expected = empty_snapshot();
    expected.map[F::GLADIATOR] = local_row(2'250 + 400 + 500, battle, total);
    expected.map[F::ASSASSIN] = meter_row(F::ASSASSIN, 1'500 + 60 + 250 + 150, battle, total);
    expected.map[F::ELEMENTALIST] = meter_row(F::ELEMENTALIST, 510 + 90, battle, total);
    expected.map[F::ELEMENTALIST].heal_amount = 120;
    expected.map[F::ELEMENTALIST].hps = 1000.0 * 120 / battle;
    expected.map[F::TEMPLAR] = meter_row(F::TEMPLAR, 180, battle, total);
    add_boss_stagger(expected);
    expected.target_name = "All Targets";
    expected.target_mode = "allTargets";
    expected.detail_target_ids = { F::BOSS, F::ADD_A, F::ADD_B };
    expected.battle_time = 2'700;
    expected.target_total_damage = 5'890;
    EXPECT_EQ(snapshot("allTargets"), expected);
}

TEST_F(ReplayMeter, without_game_data_there_is_no_boss_and_no_dummy)
{
    EXPECT_EQ(snapshot("bossTargets"), empty_snapshot());
    combat::DpsSnapshot train = empty_snapshot();
    train.target_name = "Train";
    train.target_mode = "trainTargets";
    EXPECT_EQ(snapshot("trainTargets"), train);
}

TEST_F(ReplayMeter, details_of_the_boss)
{
    std::string text = details_reply(*result, F::BOSS);
    auto read = ky::json::read_text<combat::TargetDetailsResponse>(text);
    ASSERT_TRUE(read) << text;
    combat::TargetDetailsResponse details = *read;
    EXPECT_EQ(details.target_id, static_cast<std::int32_t>(F::BOSS));
    EXPECT_EQ(details.total_target_damage, 4'320);
    EXPECT_EQ(details.battle_time, 2'700);
    EXPECT_EQ(details.start_time, F::START_MS + 4'000);
    std::map<std::pair<std::int32_t, bool>, std::pair<std::int32_t, std::vector<std::int64_t>>> skills;
    for (combat::DetailSkillEntry const& row : details.skills)
        skills[{ row.actor_id, row.is_dot }] = { row.dmg, row.hit_timestamps };
    using Rows = decltype(skills);
    EXPECT_EQ(skills,
        (Rows {
            { { F::GLADIATOR, false }, { 2'200, { 0, 2'000 } } },
            { { F::GLADIATOR, true }, { 50, { 500 } } },
            // The summon's hit joins its owner's row of the same skill.
            { { F::ASSASSIN, false }, { 1'500 + 60, { 0, 2'000, 1'200 } } },
            { { F::ELEMENTALIST, false }, { 510, { 210, 2'700 } } },
        }));
    ASSERT_EQ(details.heal_skills.size(), 1u);
    EXPECT_EQ(details.heal_skills[0].dmg, 120);
    EXPECT_EQ(details.ping_history, (std::vector<combat::PingPoint> { { 340, 40 } }));
    // The gladiator fell 1.25 s into the boss fight and rose again at 1.9 s.
    combat::DeathPoint death;
    death.actor_id = static_cast<std::int32_t>(F::GLADIATOR);
    death.ts_ms = F::GLADIATOR_DIES_MS - 4'000;
    death.revived_ms = F::GLADIATOR_REVIVES_MS - 4'000;
    EXPECT_EQ(details.deaths, std::vector<combat::DeathPoint> { death });
}

TEST_F(ReplayMeter, the_program_prints_one_json_document)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    // The program loads no damage-over-time ids, so its store is compared with a
    // replay under the same (default) options.
    auto replayed = run_pcap(path);
    ASSERT_TRUE(replayed);
    test::CommandResult snapshot = test::run_command({ KY_REPLAY_PROGRAM, "--snapshot", "allTargets", path.string() });
    EXPECT_EQ(snapshot.exit_code, 0);
    // One document and its line end; rows come in hash order, so compare the records.
    ASSERT_TRUE(snapshot.output.ends_with("}\n"));
    auto printed = ky::json::read_text<combat::DpsSnapshot>(std::string_view(snapshot.output).substr(0, snapshot.output.size() - 1));
    ASSERT_TRUE(printed) << snapshot.output;
    EXPECT_EQ(*printed, *ky::json::read_text<combat::DpsSnapshot>(snapshot_reply(*replayed, "allTargets")));
    test::CommandResult details = test::run_command({ KY_REPLAY_PROGRAM, "--details", std::to_string(F::BOSS), path.string() });
    EXPECT_EQ(details.exit_code, 0);
    ASSERT_TRUE(details.output.ends_with("}\n"));
    auto printed_details
        = ky::json::read_text<combat::TargetDetailsResponse>(std::string_view(details.output).substr(0, details.output.size() - 1));
    ASSERT_TRUE(printed_details) << details.output;
    auto expected_details = *ky::json::read_text<combat::TargetDetailsResponse>(details_reply(*replayed, F::BOSS));
    auto by_row = [](combat::DetailSkillEntry const& a, combat::DetailSkillEntry const& b) {
        return std::tie(a.actor_id, a.code, a.is_dot) < std::tie(b.actor_id, b.code, b.is_dot);
    };
    std::sort(printed_details->skills.begin(), printed_details->skills.end(), by_row);
    std::sort(expected_details.skills.begin(), expected_details.skills.end(), by_row);
    EXPECT_EQ(*printed_details, expected_details);
    for (std::vector<std::string> bad : { std::vector<std::string> { "--snapshot", "TrainTargets" }, { "--details", "x1" },
             { "--snapshot", "allTargets", "--details", "1" }, { "--snapshot" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        argv.push_back(path.string());
        test::CommandResult refused = test::run_command(argv);
        EXPECT_EQ(refused.exit_code, 2) << bad[0];
        EXPECT_EQ(refused.output, "");
    }
}

// The fight's buff view counts from the boss's first hit; the program prints the
// same text, and null for a target the store never saw.
TEST_F(ReplayMeter, the_buff_view_of_the_boss)
{
    std::string text = buffs_reply(*result, F::BOSS);
    std::string const head = fmt::format(R"({{"targetId":{},"startTimeMs":{},"durationMs":2700,"buffs":[)", F::BOSS, F::START_MS + 4'000);
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_EQ(buffs_reply(*result, 4'242), "null");

    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    auto replayed = run_pcap(path);
    ASSERT_TRUE(replayed);
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--buffs", std::to_string(F::BOSS), path.string() });
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, buffs_reply(*replayed, F::BOSS) + "\n");
    test::CommandResult unknown = test::run_command({ KY_REPLAY_PROGRAM, "--buffs", "4242", path.string() });
    EXPECT_EQ(unknown.exit_code, 0);
    EXPECT_EQ(unknown.output, "null\n");
    for (std::vector<std::string> bad : { std::vector<std::string> { "--buffs", "x1" }, { "--buffs", "1", "--details", "1" },
             { "--details", "1", "--buffs", "1" }, { "--buffs", "1", "--identity" }, { "--buffs" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        argv.push_back(path.string());
        test::CommandResult refused = test::run_command(argv);
        EXPECT_EQ(refused.exit_code, 2) << fmt::format("{}", fmt::join(bad, " "));
        EXPECT_EQ(refused.output, "");
    }
}

// The printed mostDamage reply: every player's row carries its name and class,
// and the summon has no row: its damage sits in its owner's. The templar, a
// party member who never hit the boss, has a row without damage.
TEST_F(ReplayMeter, the_program_shows_every_player_by_name_and_class_and_no_summon)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--snapshot", "mostDamage", path.string() });
    EXPECT_EQ(printed.exit_code, 0);
    ASSERT_TRUE(printed.output.ends_with("}\n"));
    auto shown = ky::json::read_text<combat::DpsSnapshot>(std::string_view(printed.output).substr(0, printed.output.size() - 1));
    ASSERT_TRUE(shown) << printed.output;
    std::map<std::int32_t, std::tuple<std::string, std::string, double>> rows;
    for (auto const& [id, row] : shown->map)
        rows[id] = { row.nickname, row.job, row.amount };
    // The program loads no damage-over-time ids: the gladiator's tick is not booked.
    EXPECT_EQ(rows,
        (std::map<std::int32_t, std::tuple<std::string, std::string, double>> {
            { F::GLADIATOR, { F::GLADIATOR_NAME, "검성", 2'200 } },
            { F::ASSASSIN, { F::ASSASSIN_NAME, "살성", 1'500 + 60 } },
            { F::ELEMENTALIST, { F::ELEMENTALIST_NAME, "정령성", 510 } },
            { F::TEMPLAR, { F::TEMPLAR_NAME, "수호성", 0 } },
        }));
    EXPECT_EQ(shown->local_player_id, F::GLADIATOR);
}

IdentityReport expected_identity()
{
    IdentityReport expected;
    expected.local_entity = F::GLADIATOR;
    expected.name = F::GLADIATOR_NAME;
    expected.server = F::GLADIATOR_SERVER;
    expected.class_index = 0; // gladiator
    expected.level = F::GLADIATOR_LEVEL;
    expected.gear_score = F::GLADIATOR_GEAR_SCORE;
    expected.combat_power = F::GLADIATOR_COMBAT_POWER;
    // The gladiator's server from its self record, the templar's from the spawn
    // list; the others' from their profiles. Classes as their skills show them.
    expected.players = {
        { F::GLADIATOR, F::GLADIATOR_NAME, F::GLADIATOR_SERVER, 0 },
        { F::ASSASSIN, F::ASSASSIN_NAME, F::ASSASSIN_SERVER, 3 },
        { F::ELEMENTALIST, F::ELEMENTALIST_NAME, F::ELEMENTALIST_SERVER, 6 },
        { F::TEMPLAR, F::TEMPLAR_NAME, F::TEMPLAR_SERVER, 1 },
        { F::RANGER, F::RANGER_NAME, F::RANGER_SERVER, 2 },
        { F::SORCERER, F::SORCERER_NAME, F::SORCERER_SERVER, 4 },
    };
    return expected;
}

TEST_F(ReplayMeter, identity_gives_the_local_player_and_every_players_server)
{
    EXPECT_EQ(identity(*result), expected_identity());

    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--identity", path.string() });
    EXPECT_EQ(printed.exit_code, 0);
    ASSERT_TRUE(printed.output.ends_with("}\n"));
    auto read = ky::json::read_text<IdentityReport>(std::string_view(printed.output).substr(0, printed.output.size() - 1));
    ASSERT_TRUE(read) << printed.output;
    EXPECT_EQ(*read, expected_identity());
    for (std::vector<std::string> bad : { std::vector<std::string> { "--identity", "--counters" }, { "--snapshot", "allTargets", "--identity" },
             { "--identity", "--details", "7001" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        argv.push_back(path.string());
        test::CommandResult refused = test::run_command(argv);
        EXPECT_EQ(refused.exit_code, 2) << bad[0] << " " << bad[1];
        EXPECT_EQ(refused.output, "");
    }
}

TEST(Replay, identity_of_a_store_without_records_is_all_unknown)
{
    ReplayResult empty;
    empty.store = std::make_shared<combat::DataStorage>();
    EXPECT_EQ(identity_reply(empty),
        R"({"localEntity":null,"name":null,"server":null,"class":null,"level":null,"gearScore":null,"combatPower":null,"players":[]})");
}

TEST_F(ReplayMeter, counters_follow_the_summary_when_asked_for)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    auto replayed = run_pcap(path);
    ASSERT_TRUE(replayed);
    std::string const counted = counters(*replayed);
    // Every hit message of the fight is seen and decoded by the hit row (the
    // thirteen on targets, the two on the field mob and the four between
    // players), and the damage-over-time tick by the fallback; every world
    // message by its row.
    EXPECT_TRUE(counted.starts_with("hits: seen 19, decoded 19\n")) << counted;
    for (char const* row : { "\nhp update: seen 2, decoded 2\n", "\nparty join: seen 1, decoded 1\n", "\nstagger gauge: seen 4, decoded 4\n",
             "\ndespawn and kill notices: seen 1, decoded 1\n", "\nzone change: seen 1, decoded 1\n", "\nmap load: seen 2, decoded 2\n",
             "\ndungeon state: seen 1, decoded 1\n" })
        EXPECT_NE(counted.find(row), std::string::npos) << row << counted;
    EXPECT_NE(counted.find("\ndamage over time: seen 2, decoded 2\n"), std::string::npos) << counted;
    EXPECT_TRUE(counted.ends_with(fmt::format("unknown kinds: {}\n", replayed->kinds->unknown())));

    test::CommandResult plain = test::run_command({ KY_REPLAY_PROGRAM, path.string() });
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.output, summary(*replayed));
    test::CommandResult with_counters = test::run_command({ KY_REPLAY_PROGRAM, "--counters", path.string() });
    EXPECT_EQ(with_counters.exit_code, 0);
    EXPECT_EQ(with_counters.output, summary(*replayed) + counted);
    test::CommandResult refused = test::run_command({ KY_REPLAY_PROGRAM, "--counters", "--snapshot", "allTargets", path.string() });
    EXPECT_EQ(refused.exit_code, 2);
}

}
}

namespace ky::replay {
namespace {

// The printed reply of the program for `arguments` over the synthetic fight, as JSON.
nlohmann::json synthetic_fight_json(std::vector<std::string> const& arguments)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    EXPECT_TRUE(test::write_synthetic_fight(path));
    std::vector<std::string> argv { KY_REPLAY_PROGRAM };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path.string());
    test::CommandResult printed = test::run_command(argv);
    EXPECT_EQ(printed.exit_code, 0) << printed.output;
    EXPECT_TRUE(printed.output.ends_with("\n"));
    return nlohmann::json::parse(printed.output, nullptr, false);
}

// The buff lanes of the boss fight, worked out by hand from the fight's buff
// messages: times count from the boss's first hit (4.0 s), the fight lasts
// 2.7 s; a segment is "start,end,instances on,how it ended".
TEST(ReplayBuffs, the_boss_fight_shows_every_lane_with_its_segments)
{
    nlohmann::json const reply = synthetic_fight_json({ "--buffs", std::to_string(F::BOSS) });
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    EXPECT_EQ(reply.value("targetId", 0), static_cast<std::int32_t>(F::BOSS));
    EXPECT_EQ(reply.value("startTimeMs", std::int64_t { 0 }), F::START_MS + 4'000);
    EXPECT_EQ(reply.value("durationMs", std::int64_t { 0 }), 2'700);
    // The boss's gauge broke once: one stagger window, checked step by step in
    // the world's tests (replay_world_test.cpp).
    EXPECT_EQ(reply["stagger"].size(), 1u) << reply["stagger"].dump();

    struct Lane {
        std::int64_t on;
        std::uint32_t id;
        std::int64_t by;
        std::uint32_t skill;
        std::string segs;
        std::int64_t up;
        bool operator==(Lane const&) const = default;
    };
    std::vector<Lane> lanes;
    for (nlohmann::json const& track : reply["buffs"]) {
        EXPECT_FALSE(track.contains("summon")) << track.dump();
        EXPECT_FALSE(track.contains("passive")) << track.dump();
        lanes.push_back({ track.value("on", std::int64_t { 0 }), track.value("id", 0u), track.value("by", std::int64_t { 0 }),
            track.value("skill", 0u), track.value("segs", std::string()), track.value("up", std::int64_t { 0 }) });
    }
    std::vector<Lane> const expected {
        // The gladiator's own buff, on from 4.05 s to past the fight's end: still on (10).
        { F::GLADIATOR, F::SELF_BUFF, F::GLADIATOR, 0, "50,2700,1,10", 2'650 },
        // The elementalist's buff on the assassin until the gladiator cast it
        // again over the same instance (4); the gladiator's until its removal
        // with code 3 (3). Lanes of one holder in the order their first segment starts.
        { F::ASSASSIN, F::PLAYER_BUFF, F::ELEMENTALIST, 0, "150,1300,1,4", 1'150 },
        { F::ASSASSIN, F::PLAYER_BUFF, F::GLADIATOR, 0, "1300,2100,1,3", 800 },
        // The debuff on the boss: one instance, two from 5.05 s (the refresh at
        // 4.8 s changes nothing the lane shows), one again when the second ran
        // out at 5.5 s, none when the first was taken off by a skill (2) at 6.4 s.
        { F::BOSS, F::BOSS_DEBUFF, F::GLADIATOR, F::TAKE_OFF_SKILL, "100,1050,1,0;1050,1500,2,0;1500,2400,1,2", 2'300 },
    };
    EXPECT_EQ(lanes, expected) << reply.dump();
}

TEST(ReplayBuffs, a_target_without_a_record_gives_null)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--buffs", "424242", path.string() });
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, "null\n");
}

// The event logs after the fight: the local player's death and its kill of the
// ranger in the KDA log, the recap of the death, no loot and no server pairing.
TEST(ReplayEvents, the_logs_hold_the_death_the_kill_and_the_recap)
{
    nlohmann::json const events = synthetic_fight_json({ "--events" });
    ASSERT_TRUE(events.is_object()) << events.dump();
    EXPECT_EQ(events["loot"], nlohmann::json::array());
    EXPECT_TRUE(events["matchup"].is_null());

    nlohmann::json const kda = nlohmann::json::parse(fmt::format(R"([
        {{"at":{},"seq":1,"kind":"death","amount":null,"abyss":null,"week":null,"limit":null,"victim":null}},
        {{"at":{},"seq":2,"kind":"kill","amount":null,"abyss":null,"week":null,"limit":null,"victim":{{"name":"Vorgath","serverId":2003,"class":"ranger","level":44,"legion":"Iron Pact","abyssGrade":4}}}}
    ])",
        F::START_MS + F::GLADIATOR_DIES_MS, F::START_MS + F::RANGER_KILLED_MS));
    EXPECT_EQ(events["kda"], kda) << events["kda"].dump();

    // The ranger's three hits from 3.7 s to 3.9 s, 1.55 s before the death; the
    // legion from the kill record, the rest from its spawn's profile. The
    // sorcerer's one hit makes it an assist. No skill names without game data.
    nlohmann::json const recap = nlohmann::json::parse(fmt::format(R"({{
        "at":{},
        "killer":{{"name":"Vorgath","serverId":2003,"legion":"Iron Pact","class":"ranger","level":44,"gearScore":2760,"combatPower":190300,"abyssGrade":4}},
        "damage":10500,"hits":3,"durationMs":1550,"dps":6774,
        "skills":[{{"id":14010000,"name":null,"damage":6500,"hits":2}},{{"id":14020000,"name":null,"damage":4000,"hits":1}}],
        "assists":[{{"name":"Miravel","legion":"Ashen","serverId":2005,"class":"sorcerer","level":42,"gearScore":2590,"combatPower":141800,"abyssGrade":2,"damage":1500,"hits":1}}]
    }})",
        F::START_MS + F::GLADIATOR_DIES_MS));
    EXPECT_EQ(events["deathRecaps"], nlohmann::json::array({ recap })) << events["deathRecaps"].dump();
}

}
}

namespace ky::replay {
namespace {

// The whole road, from capture file to printed reply, against the texts checked in
// under tests/tools/expected/: a change to any of them is a change of what the
// replay shows, reviewed as a diff of those files.
TEST(ReplayProgram, prints_the_checked_in_texts_byte_for_byte)
{
    struct Case {
        char const* name;
        test::FightStart start;
        std::vector<std::string> arguments;
        char const* expected;
    } const cases[] = {
        { "summary and counters", test::FightStart::Clean, { "--counters" }, "clean.counters.txt" },
        { "all targets", test::FightStart::Clean, { "--snapshot", "allTargets" }, "clean.all_targets.json" },
        { "details of the boss", test::FightStart::Clean, { "--details", "7001" }, "clean.details_7001.json" },
        { "who is who", test::FightStart::Clean, { "--identity" }, "clean.identity.json" },
        { "buff lanes of the boss", test::FightStart::Clean, { "--buffs", "7001" }, "clean.buffs_7001.json" },
        { "event logs", test::FightStart::Clean, { "--events" }, "clean.events.json" },
        { "mid-message start: summary and counters", test::FightStart::MidMessage, { "--counters" }, "mid.counters.txt" },
        { "mid-message start: all targets", test::FightStart::MidMessage, { "--snapshot", "allTargets" }, "mid.all_targets.json" },
        { "mid-message start: details of the boss", test::FightStart::MidMessage, { "--details", "7001" }, "mid.details_7001.json" },
        { "mid-message start: who is who", test::FightStart::MidMessage, { "--identity" }, "mid.identity.json" },
        { "mid-message start: buff lanes of the boss", test::FightStart::MidMessage, { "--buffs", "7001" }, "mid.buffs_7001.json" },
        { "mid-message start: event logs", test::FightStart::MidMessage, { "--events" }, "mid.events.json" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto const path = dir / "fight.pcap";
        ASSERT_TRUE(test::write_synthetic_fight(path, nullptr, c.start));
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(path.string());
        auto const expected = test::read_file(std::filesystem::path(KY_SOURCE_DIR) / "tests/tools/expected" / c.expected);
        ASSERT_FALSE(expected.empty());
        for (int run = 0; run < 2; ++run) {
            test::CommandResult printed = test::run_command(argv);
            EXPECT_EQ(printed.exit_code, 0);
            EXPECT_EQ(printed.output, expected);
        }
    }
}

}
}
