/*
 * Checks the skill rows, heals and deaths that the calculator reports for one boss. Tests feed
 * hits to a MeterWorld or write skill entries straight into its store, then request the details
 * and look rows up by actor, code and DOT flag. Skill names come from the table loaded before each
 * test, so the row a hit lands in depends on that table as well as on the hit. Further tests cover
 * unnamed actors folding into named ones and requests narrowed to chosen actors.
 */
#include "combat/store/recording/recording_write.h"
#include "combat/views/dps_calculator.h"
#include "support/meter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId SKILL_BOSS = 7100;

class SkillDetails : public testing::Test {
protected:
    void SetUp() override
    {
        // 12345679 shares its first four digits with 12340000 but has a name of its own; the code
        // folding test relies on that pair.
        world.load_tables(R"({"12340000": "Strike", "12345679": "Other strike", "14020000": "Arrow"})", "{}");
    }

    // nullopt asks for every actor, while an empty list asks for nobody.
    TargetDetailsResponse details(std::optional<std::vector<EntityId>> actors = std::nullopt)
    {
        return world.calculator().skill_details(SKILL_BOSS, actors, false);
    }

    // The result points into r.skills, so the response must outlive it: keep it in a local instead
    // of passing details() directly. Null means there is no such row.
    static DetailSkillEntry const* find(TargetDetailsResponse const& r, std::int32_t actor, std::int32_t code, bool dot = false)
    {
        auto it = std::find_if(r.skills.begin(), r.skills.end(),
            [&](DetailSkillEntry const& e) { return e.actor_id == actor && e.code == code && e.is_dot == dot; });
        return it == r.skills.end() ? nullptr : &*it;
    }

    // An actor that hit with a ranger skill but is neither a player entity nor named.
    void unnamed_ranger_hit(EntityId actor, std::int32_t amount)
    {
        test::StoreSetup(*world.store).skill_entry(SKILL_BOSS, actor, test::skill_entry({ .skill = 14'020'000, .count = 1, .total = amount, .min = amount, .max = amount }));
    }

    test::MeterWorld world;
};

TEST_F(SkillDetails, codes_fold_to_a_named_base_unless_named_otherwise)
{
    // 12'345'678 has no name, so its last four digits are cleared and it lands on 12'340'000. The
    // next code is named and keeps its own row, whose damage of 20 shows that this 10 was not
    // added to it.
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'345'678, .amount = 10, .at = 0 });
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'345'679, .amount = 20, .at = 0 });
    TargetDetailsResponse r = details();
    ASSERT_NE(find(r, 1001, 12'340'000), nullptr);
    EXPECT_EQ(find(r, 1001, 12'340'000)->name, "Strike");
    ASSERT_NE(find(r, 1001, 12'345'679), nullptr);
    EXPECT_EQ(find(r, 1001, 12'345'679)->dmg, 20);
}

TEST_F(SkillDetails, direct_hits_and_damage_over_time_are_two_rows)
{
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'340'000, .amount = 10, .at = 0 });
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'340'000, .amount = 5, .at = 100, .dot = true });
    TargetDetailsResponse r = details();
    // Actor and code are the same for both hits; the DOT flag alone keeps the 10 and the 5 apart.
    ASSERT_EQ(r.skills.size(), 2u);
    ASSERT_NE(find(r, 1001, 12'340'000, true), nullptr);
    EXPECT_EQ(find(r, 1001, 12'340'000, true)->name, "Strike - DOT");
    EXPECT_EQ(find(r, 1001, 12'340'000, false)->name, "Strike");
    EXPECT_EQ(find(r, 1001, 12'340'000, false)->job, "수호성");
}

TEST_F(SkillDetails, a_row_without_a_minimum_reports_zero)
{
    // An entry with just misses has no smallest hit to report.
    test::StoreSetup(*world.store).skill_entry(SKILL_BOSS, 1001, test::skill_entry({ .skill = 500, .miss = 2 }));
    TargetDetailsResponse r = details();
    ASSERT_EQ(r.skills.size(), 1u);
    EXPECT_EQ(r.skills[0].min_dmg, 0);
    EXPECT_EQ(r.skills[0].miss, 2);
}

TEST_F(SkillDetails, damage_sums_hold_at_the_i32_limit)
{
    // Both summons belong to 1001 and use one skill, so they merge into one row. Their sum of
    // 4'000'000'000 is above the i32 maximum and must stop there instead of wrapping to a negative
    // number.
    for (EntityId summon : { 5001u, 5002u }) {
        test::StoreSetup(*world.store)
            .owner(summon, 1001)
            .skill_entry(SKILL_BOSS, summon, test::skill_entry({ .skill = 500, .count = 1, .total = 2'000'000'000 }));
    }
    TargetDetailsResponse r = details();
    ASSERT_EQ(r.skills.size(), 1u);
    EXPECT_EQ(r.skills[0].actor_id, 1001);
    EXPECT_EQ(r.skills[0].dmg, 2'147'483'647);
}

TEST_F(SkillDetails, an_unnamed_actor_joins_the_one_named_actor_of_its_class)
{
    world.name(1001, "Robin");
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 14'020'000, .amount = 10, .at = 0 });
    // Not a player entity, no name: its ranger skill suggests the class.
    test::StoreSetup(*world.store).skill_entry(SKILL_BOSS, 3001, test::skill_entry({ .skill = 14'020'000, .count = 1, .total = 7, .min = 7, .max = 7 }));
    TargetDetailsResponse one = details();
    ASSERT_EQ(one.skills.size(), 1u);
    EXPECT_EQ(one.skills[0].actor_id, 1001);
    EXPECT_EQ(one.skills[0].dmg, 17);

    // A second named ranger makes the class ambiguous, so 3001 gets its own row again. The earlier
    // fold does not carry over to this request.
    world.name(1002, "Rowan");
    world.hit({ .attacker = 1002, .target = SKILL_BOSS, .skill = 14'020'000, .amount = 10, .at = 0 });
    TargetDetailsResponse two = details();
    EXPECT_NE(find(two, 3001, 14'020'000), nullptr);
}

struct SelectionCase {
    std::string name;
    std::optional<std::vector<EntityId>> actors;
    std::vector<std::pair<std::int32_t, std::int32_t>> rows; // (actor, damage)
};

TEST_F(SkillDetails, a_selection_follows_the_folds)
{
    world.name(1001, "Robin");
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 14'020'000, .amount = 10, .at = 0 });
    unnamed_ranger_hit(3001, 7); // folds into Robin, the one named ranger
    // The owner is found beyond the selection: asking for 3001 alone still puts its 7 under 1001,
    // with Robin's own 10 left out.
    std::vector<SelectionCase> cases {
        { "every actor", std::nullopt, { { 1001, 17 } } },
        { "the owner brings the actors folded into it", std::vector<EntityId> { 1001 }, { { 1001, 17 } } },
        { "a folded actor alone shows under its owner", std::vector<EntityId> { 3001 }, { { 1001, 7 } } },
        { "nobody", std::vector<EntityId> {}, {} },
    };
    for (SelectionCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::int32_t, std::int32_t>> rows;
        for (DetailSkillEntry const& row : details(c.actors).skills)
            rows.emplace_back(row.actor_id, row.dmg);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(SkillDetails, heals_deaths_and_selection)
{
    world.name(1001, "Ann");
    // These two hits set the span from 1'000 to 3'000, which makes the battle time 2'000 ms.
    // Reported times are offsets from the first hit.
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'340'000, .amount = 10, .at = 1'000 });
    world.hit({ .attacker = 1001, .target = SKILL_BOSS, .skill = 12'340'000, .amount = 10, .at = 3'000 });
    world.store->recording().record_heal(1001, 0, 12'340'000, 5, true, 2'000);
    world.store->recording().record_heal(1001, 0, 12'345'679, 5, false, 3'001); // outside the span
    test::StoreSetup(*world.store)
        .death(1001, 6'000, 7'000) // 3 s after the last hit
        .death(9999, 2'000); // no name, no player
    TargetDetailsResponse r = details();
    ASSERT_EQ(r.heal_skills.size(), 1u);
    EXPECT_EQ(r.heal_skills[0].name, "Strike - HoT");
    // Healed at 2'000, less the start at 1'000.
    EXPECT_EQ(r.heal_skills[0].hit_timestamps, std::vector<std::int64_t> { 1'000 });
    ASSERT_TRUE(r.deaths.has_value());
    ASSERT_EQ(r.deaths->size(), 1u);
    // The death's offset would be 6'000 - 1'000 = 5'000.
    EXPECT_EQ((*r.deaths)[0].ts_ms, 2'000); // capped at the battle time
    // The revival at 7'000 also lies past the end, but it is left out rather than capped.
    EXPECT_FALSE((*r.deaths)[0].revived_ms.has_value());
    EXPECT_TRUE(details(std::vector<EntityId> { 42 }).heal_skills.empty());
}

}
}
