// A small fight worked out by hand: what the meter shows for every target mode
// and what the skill details of the boss hold, read back from the reply texts.

#include "combat/store/recording/recording_write.h"
#include "combat/store/training/training_write.h"
#include "combat/views/meter_replies.h"
#include "support/meter_fixture.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

using test::Hit;

constexpr EntityId ALICE = 1001; // the local player, gladiator skills
constexpr EntityId METER_BOB = 1002; // cleric skills
constexpr EntityId SPIRIT = 5001; // Alice's summon
constexpr EntityId METER_OGRE = 7100; // a boss
constexpr EntityId WOLF = 7001;
constexpr EntityId METER_SCARECROW = 7300; // a training dummy

// No class is set in the fixture. The expected rows show it follows from the skill code: the 11
// million range gives 검성, the 17 million range 치유성, and CLAW gives none.
constexpr std::uint32_t METER_SLASH = 11'020'000;
constexpr std::uint32_t SMITE = 17'010'000;
constexpr std::uint32_t METER_MEND = 17'020'000;
constexpr std::uint32_t CLAW = 100;

// One store shared by all tests here: three fights one after another, so each target mode has a
// different reason to pick its target. Changing a hit shifts the expected totals, spans and shares
// below.
class MeterFight : public testing::Test {
protected:
    void SetUp() override
    {
        // CLAW is missing from the skill table on purpose of the details test, where its name is
        // expected to be empty.
        world.load_tables(R"({"11020000": "Slash", "17010000": "Smite", "17020000": "Mend"})",
            R"({"3000001": {"name": "Ogre", "isBoss": true}, "3000002": "Wolf", "2090773": "Scarecrow"})");
        world.set_local(ALICE);
        world.name(ALICE, "Alice");
        world.name(METER_BOB, "Bob");
        world.own(SPIRIT, ALICE);
        world.mob(METER_OGRE, 3'000'001);
        world.mob(WOLF, 3'000'002);
        world.mob(METER_SCARECROW, 2'090'773);
        // The 5,000 missing HP equals the damage dealt to the boss below: 1,000 + 1,500 + 500 +
        // 2,000.
        test::StoreSetup(*world.store).max_hp(METER_OGRE, 100'000).hp(METER_OGRE, 95'000);
        // The boss: 10 s to 14 s.
        world.hit({ .attacker = ALICE, .target = METER_OGRE, .skill = METER_SLASH, .amount = 1'000, .at = 10'000 });
        world.hit({ .attacker = METER_BOB, .target = METER_OGRE, .skill = SMITE, .amount = 1'500, .at = 11'000 });
        world.hit({ .attacker = SPIRIT, .target = METER_OGRE, .skill = CLAW, .amount = 500, .at = 12'000 });
        world.hit({ .attacker = ALICE, .target = METER_OGRE, .skill = METER_SLASH, .amount = 2'000, .at = 14'000 });
        // Falls inside the boss's span of 10 s to 14 s, so it shows up as Bob's healing there; it
        // adds nothing to any damage total.
        world.store->recording().record_heal(METER_BOB, ALICE, METER_MEND, 800, false, 12'000);
        // A wolf: 20 s to 21 s.
        world.hit({ .attacker = ALICE, .target = WOLF, .skill = METER_SLASH, .amount = 300, .at = 20'000 });
        world.hit({ .attacker = METER_BOB, .target = WOLF, .skill = SMITE, .amount = 100, .at = 21'000 });
        // The scarecrow: 30 s to 40 s, the last hit of the fight.
        world.hit({ .attacker = ALICE, .target = METER_SCARECROW, .skill = METER_SLASH, .amount = 400, .at = 30'000 });
        // Both the newest hit of all and the newest one by the local player, which is why
        // mostRecent and lastHitByMe agree.
        world.hit({ .attacker = ALICE, .target = METER_SCARECROW, .skill = METER_SLASH, .amount = 600, .at = 40'000 });
    }

    // Goes through the reply text and reads it back, so a field lost or misnamed in the JSON fails
    // the comparison as well.
    DpsSnapshot snapshot_in(std::string_view mode)
    {
        // The store follows into or out of the training mode, as the mode command sets it.
        world.store->training().set_train_mode(target_mode_from_text(mode) == TargetMode::TrainTargets);
        std::string text = dps_snapshot_reply_for_mode(world.handles(), mode);
        auto read = ky::json::read_text<DpsSnapshot>(text);
        EXPECT_TRUE(read.has_value()) << text;
        // If the text cannot be read, a default snapshot is returned instead of dereferencing an
        // empty optional; the test has already failed above and runs on.
        return read.has_value() ? *read : DpsSnapshot {};
    }

    test::MeterWorld world;
};

MeterRow row(std::string nickname, std::string job, double amount, double dps, double share)
{
    MeterRow r;
    r.nickname = std::move(nickname);
    r.job = std::move(job);
    r.amount = amount;
    r.dps = dps;
    r.damage_contribution = share;
    return r;
}

DpsSnapshot expected_boss_view(std::string mode)
{
    // Starts from the empty snapshot, so whatever is not set below is expected to keep its empty
    // value.
    DpsSnapshot s = DpsSnapshot::empty();
    // Alice's row holds her summon's 500; 3,500 of 5,000 over 4 s.
    s.map[ALICE] = row("Alice", "검성", 3'500, 875, 70);
    // 1,500 over 4 s is 375, and 1,500 of 5,000 is 30 %.
    s.map[METER_BOB] = row("Bob", "치유성", 1'500, 375, 30);
    s.map[METER_BOB].heal_amount = 800;
    s.map[METER_BOB].hps = 200; // 800 over 4 s
    s.target_name = "Ogre";
    s.target_mode = std::move(mode);
    s.target_id = METER_OGRE;
    s.detail_target_ids = { METER_OGRE };
    // Milliseconds from the first to the last hit on the boss: 14,000 - 10,000.
    s.battle_time = 4'000;
    s.local_player_id = ALICE;
    s.target_max_hp = 100'000;
    s.target_total_damage = 5'000;
    s.target_current_hp = 95'000;
    s.target_is_boss = true;
    s.target_mob_code = 3'000'001;
    return s;
}

DpsSnapshot expected_scarecrow_view(std::string mode)
{
    DpsSnapshot s = DpsSnapshot::empty();
    // Bob never hit the dummy, so Alice is the only row and holds the full 100 %.
    s.map[ALICE] = row("Alice", "검성", 1'000, 100, 100); // 1,000 over 10 s
    s.target_name = "Scarecrow";
    s.target_mode = std::move(mode);
    s.target_id = METER_SCARECROW;
    s.detail_target_ids = { METER_SCARECROW };
    s.battle_time = 10'000;
    s.local_player_id = ALICE;
    s.target_total_damage = 1'000;
    s.target_mob_code = 2'090'773;
    return s;
}

TEST_F(MeterFight, boss_targets_show_the_accepted_boss)
{
    EXPECT_EQ(snapshot_in("bossTargets"), expected_boss_view("bossTargets"));
}

TEST_F(MeterFight, most_damage_shows_the_boss)
{
    // The boss took 5,000, the scarecrow 1,000 and the wolf 400.
    EXPECT_EQ(snapshot_in("mostDamage"), expected_boss_view("mostDamage"));
}

TEST_F(MeterFight, most_recent_and_last_hit_by_me_show_the_scarecrow)
{
    EXPECT_EQ(snapshot_in("mostRecent"), expected_scarecrow_view("mostRecent"));
    EXPECT_EQ(snapshot_in("lastHitByMe"), expected_scarecrow_view("lastHitByMe"));
}

TEST_F(MeterFight, all_targets_add_up_every_target_over_the_longest_span)
{
    DpsSnapshot s = DpsSnapshot::empty();
    // 4,800 and 1,600 of 6,400 over the longest single span, 10 s.
    s.map[ALICE] = row("Alice", "검성", 4'800, 480, 75);
    s.map[METER_BOB] = row("Bob", "치유성", 1'600, 160, 25);
    s.map[METER_BOB].heal_amount = 800;
    // Healing is divided by the same 10 s as the damage: 800 / 10.
    s.map[METER_BOB].hps = 80;
    s.target_name = "All Targets";
    s.target_mode = "allTargets";
    // Listed by ascending id, 7001, 7100, 7300, not in the order of the fights, which began with
    // 7100.
    s.detail_target_ids = { WOLF, METER_OGRE, METER_SCARECROW };
    s.battle_time = 10'000;
    s.local_player_id = ALICE;
    s.target_total_damage = 6'400;
    EXPECT_EQ(snapshot_in("allTargets"), s);
}

TEST_F(MeterFight, train_targets_show_the_dummies)
{
    DpsSnapshot s = expected_scarecrow_view("trainTargets");
    s.target_name = "Train";
    // The mode stands for dummies as a group, so the id and mob code are zero, while the detail
    // ids still name the scarecrow that was hit.
    s.target_id = 0;
    s.target_mob_code = 0;
    EXPECT_EQ(snapshot_in("trainTargets"), s);
}

TEST_F(MeterFight, an_unknown_mode_text_is_last_hit_by_me)
{
    // The match is case-sensitive: a capital T is enough to miss trainTargets. The reply then
    // reports the mode it fell back to, not the text it was given.
    EXPECT_EQ(snapshot_in("TrainTargets"), expected_scarecrow_view("lastHitByMe"));
}

TEST_F(MeterFight, skill_details_of_the_boss)
{
    // An empty optional for the actors means no filter, and false asks for the full details rather
    // than the summary.
    std::string text = skill_details_reply(world.handles(), METER_OGRE, std::nullopt, false);
    auto read = ky::json::read_text<TargetDetailsResponse>(text);
    ASSERT_TRUE(read.has_value()) << text;
    TargetDetailsResponse details = *read;
    auto by_code = [](DetailSkillEntry const& a, DetailSkillEntry const& b) { return a.code < b.code; };
    // Sorted so the test does not depend on the order of the entries; the expected skills are
    // added in the same ascending order of code.
    std::sort(details.skills.begin(), details.skills.end(), by_code);

    TargetDetailsResponse expected;
    expected.target_id = METER_OGRE;
    expected.max_hp = 100'000;
    expected.total_target_damage = 5'000;
    expected.battle_time = 4'000;
    // The start is an absolute time, and hit times count from it: the claw at 12,000 is listed as
    // 2,000.
    expected.start_time = 10'000;
    // Present but empty: full details carry a list of deaths even when nobody died, whereas the
    // summary has no list.
    expected.deaths = std::vector<DeathPoint> {};
    auto skill = [](EntityId actor, std::int32_t code, std::string name, std::string job, std::int32_t hits, std::int32_t dmg,
                     std::int32_t min, std::int32_t max, std::vector<std::int64_t> times) {
        DetailSkillEntry e;
        e.actor_id = static_cast<std::int32_t>(actor);
        e.code = code;
        e.name = std::move(name);
        e.job = std::move(job);
        // The field named time holds the number of hits, not a time.
        e.time = hits;
        e.dmg = dmg;
        e.min_dmg = min;
        e.max_dmg = max;
        e.hit_timestamps = std::move(times);
        // Damage entries carry five flags, all off here; the heal entry below is expected to have
        // none.
        e.specs = std::vector<bool>(5, false);
        return e;
    };
    // The summon's claw is credited to Alice.
    expected.skills.push_back(skill(ALICE, CLAW, "", "", 1, 500, 500, 500, { 2'000 }));
    expected.skills.push_back(skill(ALICE, METER_SLASH, "Slash", "검성", 2, 3'000, 1'000, 2'000, { 0, 4'000 }));
    expected.skills.push_back(skill(METER_BOB, SMITE, "Smite", "치유성", 1, 1'500, 1'500, 1'500, { 1'000 }));
    // Minimum and maximum stay zero for a heal, though its amount of 800 is in dmg.
    DetailSkillEntry heal = skill(METER_BOB, METER_MEND, "Mend", "치유성", 1, 800, 0, 0, { 2'000 });
    heal.specs.clear();
    expected.heal_skills.push_back(heal);
    EXPECT_EQ(details, expected);
}

TEST_F(MeterFight, summary_details_leave_out_times_heals_and_deaths)
{
    DpsCalculator calculator = world.calculator();
    TargetDetailsResponse details = calculator.skill_details(METER_OGRE, std::nullopt, true);
    // One entry per actor and skill: Alice's two slashes share one, next to the claw and Bob's
    // smite.
    EXPECT_EQ(details.skills.size(), 3u);
    for (DetailSkillEntry const& entry : details.skills)
        EXPECT_TRUE(entry.hit_timestamps.empty());
    EXPECT_TRUE(details.heal_skills.empty());
    EXPECT_FALSE(details.deaths.has_value());
    // The store does know a maximum of 100,000; the summary does not report it.
    EXPECT_EQ(details.max_hp, 0);
}

TEST_F(MeterFight, details_of_selected_actors_and_of_an_unknown_target)
{
    DpsCalculator calculator = world.calculator();
    // The actor filter applies to both lists: Bob keeps his smite and his heal.
    TargetDetailsResponse bob = calculator.skill_details(METER_OGRE, std::vector<EntityId> { METER_BOB }, false);
    ASSERT_EQ(bob.skills.size(), 1u);
    EXPECT_EQ(bob.skills[0].actor_id, static_cast<std::int32_t>(METER_BOB));
    EXPECT_EQ(bob.heal_skills.size(), 1u);
    // An empty list selects nobody, unlike an empty optional, which selects everybody.
    TargetDetailsResponse none = calculator.skill_details(METER_OGRE, std::vector<EntityId> {}, false);
    EXPECT_TRUE(none.skills.empty());
    EXPECT_TRUE(none.heal_skills.empty());
    // A target without data gives a default response that carries just the id; even the list of
    // deaths is absent, although full details were asked for.
    TargetDetailsResponse unknown = calculator.skill_details(4242, std::nullopt, false);
    TargetDetailsResponse empty;
    empty.target_id = 4242;
    EXPECT_EQ(unknown, empty);
}

}
}
