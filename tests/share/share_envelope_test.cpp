/*
 * Checks the envelope that describes a fight: its anchors, its participants and its evidence. Each
 * test fills a FightRecord with skill rows and actors. Anchors are digests over windows of the
 * rows' distinct positive values, while a participant's damage is the sum of the rows with its
 * actor id. build_envelope joins these with a description of the slice's bytes, and envelope_text
 * writes the result, which one test compares character by character.
 */
#include "share/share_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::share {
namespace {

// Part of what the anchors digest, so another code here would change the expected digests in this
// file.
constexpr std::int32_t MOB = 2'410'001;

combat::DetailSkillEntry row(std::int32_t actor, std::int32_t dmg, std::int32_t max_dmg)
{
    combat::DetailSkillEntry entry;
    entry.actor_id = actor;
    entry.dmg = dmg;
    entry.max_dmg = max_dmg;
    return entry;
}

combat::DetailsActorSummary actor(std::int32_t id, std::int32_t job, std::uint64_t dbid, std::uint16_t server)
{
    combat::DetailsActorSummary summary;
    summary.actor_id = id;
    summary.job_id = job;
    summary.dbid = dbid;
    summary.server_id = server;
    return summary;
}

// Expected digests were computed apart from this code (Python's hashlib over
// the tag, a zero byte, the mob code and the window's values, little-endian).
TEST(ShareAnchors, overlapping_windows_over_the_distinct_positive_values)
{
    struct Case {
        int values; // 100, 200, ... each given as a row's dmg and again as another's maxDmg
        std::vector<std::string> anchors;
    };
    Case const cases[] = {
        { 0, {} },
        { 20,
            { "3705a6470b583366f02a7014d40dd93891edf5123d6d391b7329392c22db5662", "1faa2ce4cd7ca2725dcb8764d57d3ab4eaadd1ea4395ea0ff484861e2c38a7ba",
                "e4c4bc40de85acba74d4e7f217e1d1667f34c51bd87d7eec780f72934a411a85" } },
        { 40,
            { "6b5df4ba07b3574ec5ab9882b0ee59c3d693eac0ac4d33b63f10ad77fcfde1d2", "74860f1a573dc9be4831047da32ca164c8ad8502a0020a28ac871aaa1fcfe1e7",
                "07a8b375e813285ebd1ed3ddb1a70034025e44dacca34ed54e7710fda612d16d", "60cc852af189d5b05388ca39a20867d16b7be38fdcbccff514e9821e21aa5dae" } },
        { 45,
            { "b2ad023c574d9a1cc9da9bedf28d2908892bed420af64e3551a12c818cae5218", "4dde6f4daf024689b0d47c0c1524dec017cdf273548e00fd71f3b0d178292dad",
                "43d3bd75035f110b2008832f695ccd63f25649086dcc0a60abf68f6f04ba91af", "bff5fe6dad9255106e11ee4c9d27a398eca89405d9e39330cb1aa5578e497d5f" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.values);
        combat::FightRecord record;
        record.mob_code = MOB;
        // Values at or below zero never count.
        record.details.skills.push_back(row(1, -5, 0));
        // Each value comes twice, under two actors and in two different fields, yet counts once.
        // With 20 there are 41 rows, the one with -5 included, but 20 values to digest. The -1
        // beside each maxDmg is left out like the -5.
        for (int i = 1; i <= c.values; ++i) {
            record.details.skills.push_back(row(1, 100 * i, 0));
            record.details.skills.push_back(row(2, -1, 100 * i));
        }
        EXPECT_EQ(fight_anchors(record), c.anchors);
    }
}

// The text is compared whole, so the order of keys, the indentation, the .0 after whole dps values
// and the keys left out are all part of the contract.
TEST(ShareEnvelope, is_written_indented_with_slots_by_damage)
{
    combat::FightRecord record;
    record.app_version = "1.2.3";
    record.start_time_ms = 1'760'000'000'000;
    record.duration_ms = 0; // a second of 1 ms: dps is damage × 1000
    record.mob_code = MOB;
    record.dungeon_id = 1002;
    // The rows add up to 200, so the 300 expected in the text shows that the total is taken from
    // the record and not summed again.
    record.total_damage = 300;
    record.details.max_hp = 5000;
    // Actor 2 has 40 + 60 = 100, the same as actor 1's single row; max_dmg adds nothing to the
    // damage. The five distinct values 30, 40, 50, 60 and 100 give a single anchor.
    record.details.skills = { row(2, 40, 30), row(1, 100, 60), row(2, 60, 50) };
    // The second ties the first and keeps its place; the third has no rows.
    record.actors = { actor(1, 11, 123'456'789, 1001), actor(2, 12, 0, 0), actor(3, 13, 0, 7) };

    // An empty slice is still described: present is false and the byte count 0, but the digest is
    // written all the same.
    EXPECT_EQ(envelope_text(build_envelope(record, {})), R"({
  "appVersion": "1.2.3",
  "parserVersion": "1.0.0",
  "clientStartMs": 1760000000000,
  "durationMs": 0,
  "mobCode": 2410001,
  "dungeonId": 1002,
  "isTrain": false,
  "totalDamage": 300,
  "bossMaxHp": 5000,
  "participants": [
    {
      "slot": 1,
      "jobId": 11,
      "isUploader": false,
      "accountRef": "03e7fb02cbc33eb45e98ab50b4bcad7fc338e5edfb5eca33ad9eb7d13d4ff106",
      "serverId": 1001,
      "damage": 100,
      "dps": 100000.0
    },
    {
      "slot": 2,
      "jobId": 12,
      "isUploader": false,
      "damage": 100,
      "dps": 100000.0
    },
    {
      "slot": 3,
      "jobId": 13,
      "isUploader": false,
      "serverId": 7,
      "damage": 0,
      "dps": 0.0
    }
  ],
  "anchors": [
    "0d74e0e7ed35ca028534a2a5eb03073e0956dc47d0d50c87779dea2d74afe1b5"
  ],
  "evidence": {
    "present": false,
    "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "bytes": 0
  }
})");
}

TEST(ShareEnvelope, ranks_by_damage_and_describes_the_slice)
{
    combat::FightRecord record;
    record.duration_ms = 4'000;
    // Actor 1 has 10 + 5 = 15, actors 2 and 3 have 30 each, and actor 9 has no rows.
    record.details.skills = { row(1, 10, 10), row(2, 30, 30), row(3, 30, 30), row(1, 5, 5) };
    // Each actor has a job of its own, so the list of jobs shows the order after ranking. Actor 3
    // stands before actor 2 here and therefore wins their tie, which gives jobs 3, 4, 2, 1.
    record.actors = { actor(9, 1, 0, 0), actor(1, 2, 0, 0), actor(3, 3, 0, 0), actor(2, 4, 0, 0) };
    std::vector<std::uint8_t> const slice { 'a', 'b', 'c' };
    ShareEnvelope const envelope = build_envelope(record, slice);

    std::vector<std::int32_t> jobs;
    std::vector<std::uint32_t> slots;
    std::vector<double> dps;
    for (auto const& slot : envelope.participants) {
        jobs.push_back(slot.job_id);
        slots.push_back(slot.slot);
        dps.push_back(slot.dps);
    }
    EXPECT_EQ(jobs, (std::vector<std::int32_t> { 3, 4, 2, 1 }));
    EXPECT_EQ(slots, (std::vector<std::uint32_t> { 1, 2, 3, 4 }));
    // Over 4 s, 30 damage is 7.5 a second and 15 is 3.75. Slots are numbered after the ranking, so
    // they run from 1 whatever the order of the actors.
    EXPECT_EQ(dps, (std::vector<double> { 7.5, 7.5, 3.75, 0.0 }));
    EXPECT_EQ(envelope.evidence, (EvidenceFileInfo { true, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3 }));
}

}
}
