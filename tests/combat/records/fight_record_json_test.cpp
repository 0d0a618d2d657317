// The saved-fight builder that page tests open records with: what it writes must
// be what the program's own record writers give, or a page test proves nothing.

#include "support/fight_record_json.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::test {
namespace {

// Takes an ordered object because a plain JSON object sorts its keys, which would hide the order
// the tests compare.
std::vector<std::string> keys_of(nlohmann::ordered_json const& object)
{
    std::vector<std::string> keys;
    for (auto const& item : object.items())
        keys.push_back(item.key());
    return keys;
}

TEST(FightRecordJson, a_bare_record_writes_the_required_fields_in_order_and_no_optional_one)
{
    // The key list is compared whole, so an optional field written by mistake fails here just as a
    // missing one does.
    nlohmann::ordered_json record = FightRecordJson("f1", "Boss", 7).value();
    EXPECT_EQ(keys_of(record),
        (std::vector<std::string> { "id", "bossName", "targetId", "startTimeMs", "durationMs", "totalDamage", "jobs", "jobIds", "details",
            "actors", "isTrain", "appVersion", "mobCode", "dungeonId", "serverId" }));
    EXPECT_EQ(record["details"]["targetId"], 7);
    EXPECT_EQ(record["actors"], nlohmann::ordered_json::array());
    EXPECT_EQ(record["jobs"], nlohmann::ordered_json::array());
}

TEST(FightRecordJson, the_sample_reads_back_through_every_part_reader)
{
    // The sample goes through its text, so what is checked is what a page would receive, not the
    // builder's own object.
    nlohmann::ordered_json const record = nlohmann::ordered_json::parse(sample_fight_record().text());
    EXPECT_EQ(keys_of(record),
        (std::vector<std::string> { "id", "bossName", "targetId", "startTimeMs", "durationMs", "totalDamage", "jobs", "jobIds", "details",
            "actors", "isTrain", "appVersion", "mobCode", "dungeonId", "serverId", "buffs", "stagger", "localActorId", "killed",
            "maxHpFromSpawn" }));
    // The span and total come from the details; the classes from the actors, first met first.
    EXPECT_EQ(record["startTimeMs"], 1'760'000'000'000);
    EXPECT_EQ(record["durationMs"], 10'000);
    EXPECT_EQ(record["totalDamage"], 10'000);
    // The order matters: the ids 11, 12 and 17 below stand at the same places as these names.
    EXPECT_EQ(record["jobs"], nlohmann::ordered_json::parse(R"(["검성","수호성","치유성"])"));
    EXPECT_EQ(record["jobIds"], nlohmann::ordered_json::parse("[11,12,17]"));

    // Each part is dumped and handed to the program's reader for it. The assertion stops the test
    // on a refusal, before the result is used.
    auto details = ky::json::read_text<combat::TargetDetailsResponse>(record["details"].dump());
    ASSERT_TRUE(details) << details.error().message();
    // The skill rows must add up to the total the details state, or the sample would contradict
    // itself.
    std::int64_t damage = 0;
    for (combat::DetailSkillEntry const& row : details->skills)
        damage += row.dmg;
    EXPECT_EQ(damage, details->total_target_damage);
    auto actors = ky::json::read_text<std::vector<combat::DetailsActorSummary>>(record["actors"].dump());
    ASSERT_TRUE(actors) << actors.error().message();
    EXPECT_EQ(actors->size(), 3u);
    auto buffs = ky::json::read_text<std::vector<combat::BuffTrack>>(record["buffs"].dump());
    ASSERT_TRUE(buffs) << buffs.error().message();
    EXPECT_EQ(buffs->size(), 3u);
    auto stagger = ky::json::read_text<std::vector<combat::StaggerWindow>>(record["stagger"].dump());
    ASSERT_TRUE(stagger) << stagger.error().message();
    // Exactly one window is required before `front()` is called, since that is undefined on an
    // empty list.
    ASSERT_EQ(stagger->size(), 1u);
    // The hits of the sample's window must add up to its whole max, neither short of it nor past
    // it.
    std::uint32_t taken = 0;
    for (combat::StaggerHit const& hit : stagger->front().hits)
        taken += hit.value;
    EXPECT_EQ(taken, stagger->front().max);
}

}
}
