// The ranking pools through the replay tool: a long boss fight, killed, played
// with pools files for its boss ranks every player's row of the snapshot and of
// the saved fight; without them nothing is ranked.

#include "combat/records/fight_record.h"
#include "support/child_process.h"
#include "support/history_game_data.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// The two build times differ by one millisecond, so a row shows which pools file its figure came
// from.
constexpr std::int64_t BUILT_MS = 1'700'000'000'000;
constexpr std::int64_t CP_BUILT_MS = 1'700'000'000'001;

// Pools for the boss in its dungeon for every class, in every region's files, so
// that the capture's server and the machine's time zone do not matter: six
// results in the Overall pools; in the ByCp pools a typical DPS of a hundredth of
// the combat power, and six results.
void write_pools(std::filesystem::path const& folder)
{
    std::string overall_classes;
    std::string cp_classes;
    // JSON allows no comma after the last entry, so each class but the first puts one in front of
    // itself.
    for (int class_code = 11; class_code <= 19; ++class_code) {
        char const* comma = class_code == 11 ? "" : ", ";
        overall_classes += fmt::format(R"({}"{}": [1, 10, 50, 100, 500, 1000])", comma, class_code);
        // Each pair in "t" holds a combat power and its typical DPS: 1000 gives 10 and 1000000
        // gives 10000, a hundredth at both ends. "r" holds the six results.
        cp_classes += fmt::format(R"({}"{}": {{"t": [[1000, 10], [1000000, 10000]], "r": [-3000, -2000, -1000, 0, 1000, 2000]}})", comma, class_code);
    }
    // Pools are looked up by boss and dungeon together, so the key has to carry both codes of the
    // synthetic fight.
    std::string const boss = fmt::format("{}:{}", F::BOSS_CODE, F::DUNGEON_MAP);
    // In the format text three opening braces are one literal brace followed by the start of a
    // placeholder.
    std::string const overall = fmt::format(R"({{"v": 1, "built_ms": {}, "pools": {{"{}": {{{}}}}}}})", BUILT_MS, boss, overall_classes);
    std::string const by_cp = fmt::format(R"({{"v": 2, "built_ms": {}, "pools": {{"{}": {{{}}}}}}})", CP_BUILT_MS, boss, cp_classes);
    std::filesystem::create_directories(folder);
    // The v1 names take the Overall pools and the v2 names the ByCp pools, which makes six files
    // with two different contents.
    for (char const* suffix : { "", "-kr", "-tw" }) {
        test::write_file(folder / fmt::format("ranks-v1{}.json", suffix), overall);
        test::write_file(folder / fmt::format("ranks-v2{}.json", suffix), by_cp);
    }
}

class ReplayRanks : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on half-written
    // inputs.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(test::write_history_game_data(data, &error)) << error;
        ASSERT_TRUE(test::write_long_boss_fight(capture, 500, 41, &error)) << error;
        write_pools(ranks);
    }

    // Must stay the first member, since the paths below are built from it as they are initialised.
    test::TempDir folder;
    std::filesystem::path data { folder / "data" };
    std::filesystem::path capture { folder / "capture.pcap" };
    std::filesystem::path ranks { folder / "ranks" };
    // Only a path: the fixture puts nothing here. The first test hands it to the program, which
    // saves its fights in the "history" folder below it.
    std::filesystem::path app_data { folder / "app-data" };
};

TEST_F(ReplayRanks, the_rows_and_the_saved_fight_of_a_killed_boss_carry_their_parses)
{
    test::CommandResult run = test::run_command(
        { KY_REPLAY_PROGRAM, "--data", data.string(), "--ranks", ranks.string(), "--history", app_data.string(), "--snapshot", "bossTargets", capture.string() });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Parsing starts at the first brace, so text printed ahead of the reply does no harm. With
    // exceptions turned off, bad JSON gives a value that is no object, and the next check fails
    // with the output shown.
    auto snapshot = nlohmann::json::parse(run.output.substr(run.output.find('{')), nullptr, false);
    ASSERT_TRUE(snapshot.is_object()) << run.output;
    ASSERT_EQ(snapshot["targetMobCode"], F::BOSS_CODE) << run.output;
    int ranked = 0;
    for (auto const& [id, row] : snapshot["map"].items()) {
        // A row can be there without damage, as for a party member who never hit the boss; such a
        // row needs no parse.
        if (!(row["amount"].get<double>() > 0))
            continue;
        // Counted so that the test cannot pass by skipping every row; at least three must have
        // been checked.
        ++ranked;
        ASSERT_TRUE(row["parse"].is_object()) << id << ": " << row.dump();
        EXPECT_TRUE(row["parse"]["pct"].is_number_integer()) << id << ": " << row.dump();
        // The size of the pool: six results for each class in write_pools.
        EXPECT_EQ(row["parse"]["n"], 6) << id;
        EXPECT_EQ(row["parse"]["builtMs"], BUILT_MS) << id;
        ASSERT_TRUE(row["parseCp"].is_object()) << id << ": " << row.dump();
        EXPECT_EQ(row["parseCp"]["builtMs"], CP_BUILT_MS) << id;
        // The ByCp figure must have been worked out from the same combat power that the row shows.
        EXPECT_EQ(row["parseCp"]["fig"]["cp"], row["combatPower"]) << id;
    }
    EXPECT_GE(ranked, 3);

    int saved = 0;
    for (auto const& entry : std::filesystem::directory_iterator(app_data / "history")) {
        auto record = ky::json::read_text<combat::FightRecord>(test::read_file(entry.path()));
        ASSERT_TRUE(record.has_value()) << record.error().message();
        // The history may hold fights against other mobs too; only the boss's record is checked.
        if (record->mob_code != static_cast<std::int32_t>(F::BOSS_CODE))
            continue;
        ++saved;
        // Damage per player is summed from the skill rows to find out who must carry a parse. An
        // actor without rows reads as 0 and is skipped below.
        std::map<std::int32_t, std::int64_t> damage;
        for (auto const& row : record->details.skills)
            damage[row.actor_id] += row.dmg;
        for (auto const& actor : record->actors) {
            if (damage[actor.actor_id] <= 0)
                continue;
            ASSERT_TRUE(actor.parse) << actor.nickname;
            EXPECT_EQ(actor.parse->n, 6u) << actor.nickname;
            // The parse in the saved fight comes from the Overall pools, as its build time shows.
            EXPECT_EQ(actor.parse->built_ms, BUILT_MS) << actor.nickname;
        }
    }
    // Exactly one: the kill has to be saved, and not twice.
    EXPECT_EQ(saved, 1);
}

TEST_F(ReplayRanks, without_pools_nothing_is_ranked)
{
    // The game data is still passed, so the boss is known as one and the missing --ranks is what
    // leaves the rows without parses.
    test::CommandResult run = test::run_command({ KY_REPLAY_PROGRAM, "--data", data.string(), "--snapshot", "bossTargets", capture.string() });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snapshot = nlohmann::json::parse(run.output.substr(run.output.find('{')), nullptr, false);
    ASSERT_TRUE(snapshot.is_object()) << run.output;
    for (auto const& [id, row] : snapshot["map"].items()) {
        EXPECT_TRUE(row["parse"].is_null()) << id;
        EXPECT_TRUE(row["parseCp"].is_null()) << id;
    }
}

}
}
