// The test game data folder and the captures it is written for: replayed with
// the folder, the synthetic boss is a boss of the synthetic dungeon and the
// training dummy a dummy, as the fight history needs them.

#include "base/clock.h"
#include "combat/store/entities/entities_write.h"
#include "combat/views/dps_calculator.h"
#include "replay.h"
#include "support/history_game_data.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// One capture to write and what its replay must show: target is the entity looked up in the store,
// code the NPC code expected for it, and boss and dummy how the NPC table must mark that code.
struct Capture {
    char const* name;
    // Returns false when the capture could not be written. The lambdas below hide the differing
    // arguments of the writers behind this one signature.
    std::function<bool(std::filesystem::path const&)> write;
    std::uint32_t target;
    std::uint32_t code;
    bool boss;
    bool dummy;
};

TEST(HistoryGameData, the_captures_npcs_are_marked_by_the_written_folder)
{
    test::TempDir dir;
    // The test creates neither of these two levels, so the writer has to make the missing parents
    // itself.
    auto const data = dir / "deep" / "data";
    std::string error;
    ASSERT_TRUE(test::write_history_game_data(data, &error)) << error;

    // The hit stream is kept short, ten hits 50 ms apart, as only the NPC's marks matter here and
    // not the fight.
    Capture const captures[] = {
        { "synthetic fight", [](auto const& path) { return test::write_synthetic_fight(path, nullptr, test::FightStart::Clean, test::BossSpawn::WithCode); }, F::BOSS, F::BOSS_CODE, true, false },
        { "hit stream", [](auto const& path) { return test::write_hit_stream(path, 50, 10); }, F::BOSS, F::BOSS_CODE, true, false },
        { "training session", [](auto const& path) { return test::write_training_session(path); }, F::TRAINING_DUMMY, F::TRAINING_DUMMY_CODE, false,
            true },
    };
    for (Capture const& capture : captures) {
        SCOPED_TRACE(capture.name);
        // Every pass writes to the same path, so a capture has to be replayed before the next one
        // replaces it.
        auto const path = dir / "capture.pcap";
        ASSERT_TRUE(capture.write(path));
        ReplayOptions options;
        options.data_folder = data;
        auto replayed = run_pcap(path, options);
        ASSERT_TRUE(replayed) << replayed.error().message();

        EXPECT_EQ(replayed->store->entities().mob_code_of(capture.target), capture.code);
        // The table is asked with a signed code, while the capture and the store check use the
        // unsigned one.
        auto const code = static_cast<std::int32_t>(capture.code);
        EXPECT_EQ(replayed->npc_table->is_boss(code), capture.boss);
        EXPECT_EQ(replayed->npc_table->is_dummy(code), capture.dummy);
        // Only the boss belongs to a dungeon; for the dummy the table must give no value at all,
        // not a zero.
        EXPECT_EQ(replayed->npc_table->dungeon_of(code), capture.boss ? std::optional(F::DUNGEON_MAP) : std::nullopt);
        EXPECT_EQ(replayed->npc_table->name_of(code), capture.boss ? test::HISTORY_BOSS_NAME : test::HISTORY_DUMMY_NAME);
    }
}

// Follows one fight from the written capture through the replay to the calculator's record, with
// the expected figures worked out from the stream's definition.
TEST(HistoryGameData, a_boss_fight_of_20_s_in_the_hit_stream_becomes_one_record)
{
    test::TempDir dir;
    auto const data = dir / "data";
    ASSERT_TRUE(test::write_history_game_data(data));
    auto const path = dir / "stream.pcap";
    // 201 hits 100 ms apart: 20 s from the first to the last.
    ASSERT_TRUE(test::write_hit_stream(path, 100, 201));
    ReplayOptions options;
    options.data_folder = data;
    auto replayed = run_pcap(path, options);
    ASSERT_TRUE(replayed) << replayed.error().message();

    combat::DpsCalculator calculator(replayed->store, replayed->skill_names, replayed->npc_table, replayed->ping_tracker);
    // Has to be alive when the snapshot is taken, so that the calculator's clock stands at the
    // last packet of the capture and not at the time of the test run.
    ScopedReplayTime clock(static_cast<std::uint64_t>(replayed->last_packet_ms));
    std::vector<combat::FightRecord> records = calculator.snapshot_boss_fights(true);
    // Stops the test on any other count, as records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    combat::FightRecord const& record = records[0];
    // The record's id is built from the boss's entity id and the capture time of the first hit, so
    // a shifted start would show up there.
    std::int64_t const first_hit = F::START_MS + F::HIT_STREAM_FIRST_HIT_MS;
    EXPECT_EQ(record.id, fmt::format("auto_{}_{}", F::BOSS, first_hit));
    EXPECT_EQ(record.boss_name, test::HISTORY_BOSS_NAME);
    // 201 hits have 200 gaps between them: 200 * 100 ms.
    EXPECT_EQ(record.duration_ms, 20'000);
    // Hit i deals 100 + i: 100 + 101 + ... + 300.
    EXPECT_EQ(record.total_damage, (100 + 300) * 201 / 2);
    EXPECT_EQ(record.dungeon_id, F::DUNGEON_MAP);
    EXPECT_FALSE(record.is_train);
    ASSERT_EQ(record.actors.size(), 1u);
    EXPECT_EQ(record.actors[0].actor_id, static_cast<std::int32_t>(F::GLADIATOR));
    // The stream binds no local player: every name is masked, here the id's.
    EXPECT_EQ(record.actors[0].nickname, "1****");
    EXPECT_EQ(record.actors[0].job_id, 11);
}

}
}
