// The local player's gear score through the replay program: its meter row and
// its actor in the saved fight take the party roster's figure when the roster
// lists it, and otherwise the local player's own: the self record's, or the
// gear-score message that came after it.

#include "support/history_game_data.h"
#include "support/progress_messages.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// A roster that lists the gladiator alone, with `gear_score`.
test::Bytes roster_of_the_gladiator(std::uint32_t gear_score)
{
    test::PartyMemberFields const gladiator { .name = F::GLADIATOR_NAME,
        .slot = 1,
        .key = test::character_key(F::GLADIATOR_SERVER, 1),
        .class_code = 6,
        .first_figure = static_cast<std::uint32_t>(F::GLADIATOR_LEVEL),
        .second_figure = gear_score,
        .figure = static_cast<std::uint64_t>(F::GLADIATOR_COMBAT_POWER) };
    return test::roster_message({ .leader = F::GLADIATOR_NAME, .size = 4, .count = 1, .members = test::roster_member(gladiator) });
}

// The gladiator alone fights the boss; its self record (3.3 s) gives 2,850.
TEST(ReplayGearScore, the_local_row_and_saved_actor_show_the_roster_or_the_own_figure)
{
    static_assert(F::GLADIATOR_GEAR_SCORE == 2'850);
    struct Case {
        char const* name;
        std::vector<std::pair<std::int64_t, test::Bytes>> extra; // beside the solo boss fight
        std::int64_t gear_score;
    } const cases[] = {
        { "the self record's", {}, 2'850 },
        { "a later gear-score message replaces it", { { 5'500, test::gear_score_message(3'100, 3'500) } }, 3'100 },
        { "the roster's wins when it lists the player", { { 3'400, roster_of_the_gladiator(3'000) } }, 3'000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        test::SavedSoloFight const saved = test::replay_solo_boss_fight(KY_REPLAY_PROGRAM, folder.path(), c.extra, { "--snapshot", "allTargets" });
        ASSERT_EQ(saved.error, "");
        ASSERT_EQ(saved.run.exit_code, 0) << saved.run.output;

        nlohmann::json const snapshot = nlohmann::json::parse(saved.run.output, nullptr, false);
        ASSERT_TRUE(snapshot.is_object()) << saved.run.output;
        nlohmann::json const row = snapshot.value("map", nlohmann::json::object()).value(std::to_string(F::GLADIATOR), nlohmann::json());
        ASSERT_TRUE(row.is_object()) << saved.run.output;
        EXPECT_EQ(row.value("gearScore", std::int64_t { -1 }), c.gear_score) << "the local row";

        ASSERT_TRUE(saved.record.is_object()) << "the solo boss fight was not saved";
        nlohmann::json local_actor;
        for (nlohmann::json const& actor : saved.record.value("actors", nlohmann::json::array())) {
            if (actor.value("actorId", std::int64_t { -1 }) == F::GLADIATOR)
                local_actor = actor;
        }
        ASSERT_TRUE(local_actor.is_object()) << saved.record.dump();
        EXPECT_EQ(local_actor.value("gearScore", std::int64_t { -1 }), c.gear_score) << "the saved fight's local actor";
    }
}

}
}
