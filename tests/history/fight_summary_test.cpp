/*
 * Checks how a full fight record is condensed into the summary shown for it: the outcome, the
 * local player's row, the members' jobs, the plain copies and the flags looked up in the boss
 * data. The tests start from fight(), overwrite the fields under test and compare the result of
 * summary_from_record. Because fight() comes with a kill, two actors and a local actor id already
 * filled in, a test has to clear or replace whatever would otherwise decide the result.
 */
#include "data_files/game_tables.h"
#include "history/fight_history.h"
#include "json/json.h"

#include "fight_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::history {
namespace {

using test::fight;

// Empty tables for the tests that do not look at the final boss, raid or tier fields.
game_tables::BossData const NO_BOSSES {};

FightSummary summary_of(combat::FightRecord const& record)
{
    return summary_from_record(record, NO_BOSSES);
}

// A killed flag settles the outcome by itself. Without one, the larger of the two damage figures
// is held against the HP: 949 of 1,000 is a wipe, 950 is unconfirmed, 1,000 is a kill. From
// 100,000,000 HP on, full damage stays unconfirmed, though too little is still a wipe. The rows at
// the 64-bit edge catch a percentage worked out by a multiplication that overflows.
TEST(FightSummary, outcome_from_the_record_or_the_damage_against_the_hp)
{
    struct Case {
        char const* name;
        // nullopt leaves the decision to the damage.
        std::optional<bool> killed;
        std::int64_t max_hp;
        std::int64_t target_damage; // the details' totalTargetDamage
        std::int64_t total_damage; // the record's totalDamage
        char const* outcome;
    } const cases[] = {
        { "under 95 %", std::nullopt, 1'000, 949, 0, "wipe" },
        { "95 % exactly", std::nullopt, 1'000, 950, 0, "unconfirmed" },
        { "all of it", std::nullopt, 1'000, 1'000, 0, "kill" },
        { "the record's total when it is the larger", std::nullopt, 1'000, 0, 1'000, "kill" },
        { "the record's total under 95 %", std::nullopt, 1'000, 0, 949, "wipe" },
        { "a target of 100,000,000 HP", std::nullopt, 100'000'000, 200'000'000, 0, "unconfirmed" },
        { "just under 100,000,000 HP", std::nullopt, 99'999'999, 99'999'999, 0, "kill" },
        { "no HP", std::nullopt, 0, 5'000, 0, "unconfirmed" },
        { "negative HP", std::nullopt, -1, 5'000, 0, "unconfirmed" },
        { "killed false beats the damage", false, 1'000, 1'000'000, 0, "wipe" },
        { "killed true beats the damage", true, 1'000, 0, 0, "kill" },
        { "figures at the edge of 64 bits", std::nullopt, INT64_MAX, INT64_MAX, INT64_MAX, "unconfirmed" },
        { "the most negative damage", std::nullopt, INT64_MAX, INT64_MIN, INT64_MIN, "wipe" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = fight("f", 1);
        // fight() sets killed to true, so the nullopt rows have to overwrite it as well, or they
        // would all come out as kills.
        record.killed = c.killed;
        record.details.max_hp = c.max_hp;
        record.details.total_target_damage = c.target_damage;
        record.total_damage = c.total_damage;
        EXPECT_EQ(summary_of(record).outcome, c.outcome);
    }
}

// A recorded actor id decides alone and makes the result certain, even when no row has that id.
// Without it, the local player is the one row whose nickname is neither masked nor made of digits
// and marks; two such names leave nobody. A player found by name is certain only in the dungeon
// row here, not where the dungeon id is 0.
TEST(FightSummary, local_row_by_actor_id_or_by_the_one_player_name)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> local_actor_id;
        std::int32_t dungeon_id;
        std::vector<std::string> nicknames; // actors 1, 2, 3 …
        std::string my_name;
        std::int64_t my_damage;
        bool my_certain;
    } const cases[] = {
        { "the one name among a number and a masked name", std::nullopt, 0, { "#402", "Ari*", "Lune" }, "Lune", 300, false },
        { "two names: nobody", std::nullopt, 0, { "Lune", "Sera" }, "", 0, false },
        { "digits and marks only: nobody", std::nullopt, 0, { "#12", "123", "" }, "", 0, false },
        { "a name in a dungeon is certain", std::nullopt, 650100, { "#402", "Lune" }, "Lune", 200, true },
        { "by actor id, whatever the names", 1, 0, { "#402", "Lune" }, "#402", 100, true },
        { "an actor id no row has: nobody, still certain", 9, 0, { "Lune" }, "", 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = fight("f", 1);
        record.local_actor_id = c.local_actor_id;
        record.dungeon_id = c.dungeon_id;
        record.server_id = 7;
        // The helper's own actors include a "Lune" and would add a second readable name, so both
        // lists are rebuilt from the table.
        record.actors.clear();
        record.details.skills.clear();
        for (std::size_t i = 0; i < c.nicknames.size(); ++i) {
            auto actor_id = static_cast<std::int32_t>(i + 1);
            record.actors.push_back({ .actor_id = actor_id, .nickname = c.nicknames[i], .job = "job" + std::to_string(actor_id) });
            // Each actor's damage is 100 × its id, in two rows.
            record.details.skills.push_back({ .actor_id = actor_id, .code = 1, .dmg = 40 * actor_id });
            // For the third actor the rows are 120 and 180, which gives the 300 expected in the
            // first case; a single row would fall short.
            record.details.skills.push_back({ .actor_id = actor_id, .code = 2, .dmg = 60 * actor_id });
        }
        auto summary = summary_of(record);
        EXPECT_EQ(summary.my_name, c.my_name);
        if (c.my_name.empty())
            EXPECT_EQ(summary.my_job, "");
        EXPECT_EQ(summary.my_damage, c.my_damage);
        EXPECT_EQ(summary.my_certain, c.my_certain);
        EXPECT_EQ(summary.my_server, 7) << "no row carries a server";
    }
}

TEST(FightSummary, my_server_and_job_come_from_the_local_row)
{
    auto record = fight("f", 1);
    // fight() gives the record and the row the same server, 1001. Changing the record's to 7 shows
    // which of the two the summary took.
    record.server_id = 7;
    record.actors[0].server_id = 1001;
    auto summary = summary_of(record);
    EXPECT_EQ(summary.my_server, 1001);
    EXPECT_EQ(summary.my_job, "gladiator");
    EXPECT_EQ(summary.my_damage, 6'000);

    record.actors[0].server_id = 0;
    EXPECT_EQ(summary_of(record).my_server, 7) << "a row without a server falls back to the record's";
}

// As soon as one row has an account id, rows without one are left out. Otherwise a name made only
// of marks and digits excludes its row, while an empty name does not, so "templar" stays in. The
// jobs come out sorted by byte value, which puts "Zealot" before "cleric".
TEST(FightSummary, member_jobs_by_account_id_or_by_name)
{
    struct Row {
        std::string nickname;
        std::string job;
        // 0 means that the row has no account id.
        std::uint64_t dbid;
    };
    struct Case {
        char const* name;
        std::vector<Row> rows;
        std::vector<std::string> jobs;
    } const cases[] = {
        { "an account id anywhere: only rows with one", { { "A", "ranger", 7 }, { "B", "cleric", 0 } }, { "ranger" } },
        { "no account id: names that are not only marks and digits",
            { { "", "templar", 0 }, { "#12", "chanter", 0 }, { "Mira", "cleric", 0 }, { "M****", "sorcerer", 0 }, { "*#1", "ranger", 0 } },
            { "cleric", "sorcerer", "templar" } },
        { "repeated jobs stay; a prefix sorts first; empty jobs go",
            { { "A", "cleric", 1 }, { "B", "clericx", 2 }, { "C", "cleric", 3 }, { "D", "", 4 }, { "E", "Zealot", 5 } },
            { "Zealot", "cleric", "cleric", "clericx" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = fight("f", 1);
        record.actors.clear();
        std::int32_t actor_id = 1;
        for (auto const& row : c.rows)
            record.actors.push_back({ .actor_id = actor_id++, .nickname = row.nickname, .job = row.job, .dbid = row.dbid });
        EXPECT_EQ(summary_of(record).member_jobs, c.jobs);
    }
}

TEST(FightSummary, copies_the_record_and_asks_the_boss_data)
{
    game_tables::BossData bosses;
    // Final bosses are looked up by the record's mob code, raids and tiers by its dungeon id; the
    // values match what fight() fills in.
    bosses.final_bosses = { 2'000'001 };
    bosses.raids = { 650'100 };
    bosses.tiers = { { 650'100, 5 } };
    auto record = fight("auto_500_1760000000000", 1'760'000'000'000, 42'000);
    record.job_ids = { 11, 17 };
    record.is_train = true;
    auto summary = summary_from_record(record, bosses);
    EXPECT_EQ(summary.id, "auto_500_1760000000000");
    EXPECT_EQ(summary.boss_name, "Stand-in Boss");
    EXPECT_EQ(summary.target_id, 500);
    EXPECT_EQ(summary.start_time_ms, 1'760'000'000'000);
    EXPECT_EQ(summary.duration_ms, 42'000);
    EXPECT_EQ(summary.total_damage, 10'000);
    // These keep the record's own order, unlike the sorted member jobs.
    EXPECT_EQ(summary.jobs, (std::vector<std::string> { "gladiator", "cleric" }));
    EXPECT_EQ(summary.job_ids, (std::vector<std::int32_t> { 11, 17 }));
    EXPECT_TRUE(summary.is_train);
    EXPECT_FALSE(summary.is_live);
    EXPECT_EQ(summary.app_version, "1.0.0");
    EXPECT_EQ(summary.mob_code, 2'000'001);
    EXPECT_EQ(summary.dungeon_id, 650'100);
    EXPECT_TRUE(summary.final_boss);
    EXPECT_TRUE(summary.raid);
    EXPECT_EQ(summary.dungeon_tier, 5);

    // Neither number is in the tables, so the flags must drop to false and the tier to 0.
    record.mob_code = 3;
    record.dungeon_id = 4;
    summary = summary_from_record(record, bosses);
    EXPECT_FALSE(summary.final_boss);
    EXPECT_FALSE(summary.raid);
    EXPECT_EQ(summary.dungeon_tier, 0);
}

TEST(FightSummary, the_observed_world_boss_damage_is_written_only_when_present)
{
    auto record = fight("f", 1);
    // fight() leaves the figure unset, and then the key itself must be missing from the JSON, not
    // present with a null or a zero.
    EXPECT_EQ(ky::json::to_text(summary_of(record)).find("worldBossObservedDamage"), std::string::npos);
    record.world_boss_observed_damage = 123;
    auto summary = summary_of(record);
    EXPECT_EQ(summary.world_boss_observed_damage, 123);
    EXPECT_NE(ky::json::to_text(summary).find("\"worldBossObservedDamage\":123"), std::string::npos);
}

}
}
