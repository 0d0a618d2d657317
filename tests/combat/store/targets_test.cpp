/*
 * Checks what a recorded hit leaves in a target's record and how the two read copies of that
 * record relate. Hits enter through record_damage and land in a nested structure: target, then
 * actor, then skill entry keyed by skill id and dot flag. The tests either read that entry inside
 * store.read or compare the copies returned by target_info and target_detail.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/targets/targets_read.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId TARGETS_PLAYER = 1001;
constexpr EntityId TARGETS_MOB = 7001;

// The counters one hit's flags give its skill entry.
struct FlagCounts {
    // Zero defaults let a case name just the counters it expects to move.
    std::uint32_t back { 0 };
    std::uint32_t crit { 0 };
    std::uint32_t front { 0 };
    std::uint32_t shield_block { 0 };
    std::uint32_t parry { 0 };
    std::uint32_t perfect { 0 };
    std::uint32_t double_hit { 0 };
    std::uint32_t iron_wall { 0 };
    std::uint32_t regeneration { 0 };
    std::uint32_t perfect_block { 0 };

    // Compares the whole set, so a flag that also bumps an unrelated counter fails the case.
    bool operator==(FlagCounts const&) const = default;
};

// The initialiser is positional and must follow the field order of FlagCounts; two swapped
// counters would still compile and be compared under the wrong names.
FlagCounts counts_of(SkillEntry const& skill)
{
    return { skill.back, skill.crit, skill.front, skill.shield_block, skill.parry, skill.perfect, skill.double_hit, skill.iron_wall,
        skill.regeneration, skill.perfect_block };
}

// For example, { 0, 6, 0 } gives back 1 and front 1 despite the repeated 0, while { 2, 9, 2 }
// gives two shield blocks. Codes 10 and 255 must be ignored without touching a counter.
TEST(Targets, back_critical_and_front_count_once_per_hit_the_other_flags_per_occurrence)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> flags;
        FlagCounts expected;
    };
    Case const cases[] = {
        { "no flags", {}, {} },
        { "critical", { 1 }, { .crit = 1 } },
        { "critical twice", { 1, 1 }, { .crit = 1 } },
        { "back and front", { 0, 6, 0 }, { .back = 1, .front = 1 } },
        { "two shield blocks, one perfect", { 2, 9, 2 }, { .shield_block = 2, .perfect_block = 1 } },
        { "one of each counted code", { 3, 4, 5, 7, 8 }, { .parry = 1, .perfect = 1, .double_hit = 1, .iron_wall = 1, .regeneration = 1 } },
        { "codes outside 0 to 9", { 10, 255 }, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        store.recording().record_damage(test::damage_event({ .attacker = TARGETS_PLAYER, .target = TARGETS_MOB, .flags = c.flags }));
        FlagCounts got = store.read([](StorageState const& s) {
            // The event names no skill, so the key holds the default skill of test::damage_event,
            // as a direct hit.
            return counts_of(s.targets.records.at(TARGETS_MOB).actors.at(TARGETS_PLAYER).skills.at({ 11'020'000, false }));
        });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Targets, a_detail_copy_is_the_full_copy_without_hit_times)
{
    DataStorage store;
    store.recording().record_damage(test::damage_event({ .attacker = TARGETS_PLAYER, .target = TARGETS_MOB, .amount = 40, .parts = 2, .part_damage = 10, .flags = { 1, 2, 5 } }));
    store.recording().record_damage(test::damage_event({ .attacker = TARGETS_PLAYER, .target = TARGETS_MOB, .amount = 70, .at = 1'500, .flags = { 0, 3, 9 } }));
    // Adds a target event on the same skill, so the comparison covers more than what damage alone
    // writes.
    ASSERT_TRUE(store.recording().record_target_event(TARGETS_MOB, TARGETS_PLAYER, 11'020'000, 1));
    std::optional<TargetRecord> full = store.targets().target_info(TARGETS_MOB);
    std::optional<TargetRecord> detail = store.targets().target_detail(TARGETS_MOB);
    ASSERT_TRUE(full && detail);
    EXPECT_EQ(std::tie(detail->target, detail->total, detail->first_ms, detail->last_ms, detail->last_seq),
        std::tie(full->target, full->total, full->first_ms, full->last_ms, full->last_seq));
    ActorEntry const& full_actor = full->actors.at(TARGETS_PLAYER);
    ActorEntry const& detail_actor = detail->actors.at(TARGETS_PLAYER);
    EXPECT_EQ(std::tie(detail_actor.actor, detail_actor.total, detail_actor.last_ms, detail_actor.class_index),
        std::tie(full_actor.actor, full_actor.total, full_actor.last_ms, full_actor.class_index));
    // Taken by value, because its times are cleared below before the comparison.
    SkillEntry expected = full_actor.skills.at({ 11'020'000, false });
    // Proves that the full copy really has times; otherwise two empty lists would let the test
    // pass. The 1'000 is the builder's default time.
    EXPECT_EQ(expected.hit_times, (std::vector<std::int64_t> { 1'000, 1'500 }));
    expected.hit_times.clear();
    EXPECT_EQ(detail_actor.skills.at({ 11'020'000, false }), expected);
}
}
}
