/*
 * Checks how the store tracks HP and life values and turns them into deaths and revives. Values
 * are written through store.hp(), and the resulting deaths are read back through store.kda(), so
 * these tests cover the path between the two. Deaths are stamped with the current clock, which the
 * tests set with ScopedReplayTime wherever they compare times. A death needs an earlier value
 * above zero for the same entity.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/kda/kda_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId DUMMY = 7001;
constexpr EntityId HP_PLAYER = 1001;
constexpr std::int64_t HP_NOW = 1'700'000'000'000;

std::optional<std::int32_t> life_of(DataStorage const& store, EntityId entity)
{
    // An entity without a life value gives nullopt, which keeps it apart from one whose stored
    // value is 0.
    return store.read([&](StorageState const& s) -> std::optional<std::int32_t> {
        auto found = s.hp.life_values.find(entity);
        return found == s.hp.life_values.end() ? std::nullopt : std::optional(found->second);
    });
}

TEST(HpLife, hp_values_raise_the_maximum_and_a_spawn_maximum_replaces_it)
{
    DataStorage store;
    for (std::int64_t hp : { 500, 300, 800 })
        store.hp().set_entity_hp(DUMMY, hp);
    EXPECT_EQ(store.hp().max_hp_of(DUMMY), 800);
    EXPECT_EQ(store.hp().current_hp_of(DUMMY), 800);
    EXPECT_EQ(store.hp().spawn_max_hp_of(DUMMY), std::nullopt);
    // Unlike a plain HP value, which can only raise the maximum, the spawn maximum also lowers it,
    // here from 800 to 600.
    store.hp().set_spawn_max_hp(DUMMY, 600);
    EXPECT_EQ(store.hp().max_hp_of(DUMMY), 600);
    EXPECT_EQ(store.hp().spawn_max_hp_of(DUMMY), 600);
    // A spawn maximum of 0 and a negative HP are both ignored. The current HP stays at 800
    // although the maximum is now 600, so it is not cut down to fit.
    store.hp().set_spawn_max_hp(DUMMY, 0);
    store.hp().set_entity_hp(DUMMY, -5);
    EXPECT_EQ(store.hp().max_hp_of(DUMMY), 600);
    EXPECT_EQ(store.hp().current_hp_of(DUMMY), 800);
}

TEST(HpLife, hp_of_zero_makes_a_maximum_of_zero_and_hp_of_one_is_noted)
{
    DataStorage store;
    store.hp().set_entity_hp(DUMMY, 0);
    // Zero is a valid HP value: the maximum is then known to be 0, not missing.
    EXPECT_EQ(store.hp().max_hp_of(DUMMY), 0);
    store.hp().set_entity_hp(DUMMY, 1);
    EXPECT_TRUE(store.read([](StorageState const& s) { return s.hp.hp_at_one.contains(DUMMY); }));
}

TEST(HpLife, a_life_maximum_stands_in_until_a_plain_value_comes)
{
    DataStorage store;
    // The last argument marks the value as a maximum. Such a value may replace another maximum,
    // but not a plain value: once 4'000 has come in, 7'000 is dropped. A negative value is dropped
    // too.
    store.hp().set_life_value(HP_PLAYER, 5'000, true);
    EXPECT_EQ(life_of(store, HP_PLAYER), 5'000);
    store.hp().set_life_value(HP_PLAYER, 6'000, true);
    EXPECT_EQ(life_of(store, HP_PLAYER), 6'000);
    store.hp().set_life_value(HP_PLAYER, 4'000, false);
    store.hp().set_life_value(HP_PLAYER, 7'000, true);
    EXPECT_EQ(life_of(store, HP_PLAYER), 4'000);
    store.hp().set_life_value(HP_PLAYER, -1, false);
    EXPECT_EQ(life_of(store, HP_PLAYER), 4'000);
}

TEST(HpLife, a_stand_in_life_that_drops_to_zero_is_a_death)
{
    ScopedReplayTime time(static_cast<std::uint64_t>(HP_NOW));
    DataStorage store;
    store.hp().set_life_value(HP_PLAYER, 5'000, true);
    store.hp().set_life_value(HP_PLAYER, 0, false);
    // Both ends of the window are included, so a window of a single millisecond finds the death.
    auto deaths = store.kda().deaths_in_window(HP_NOW, HP_NOW);
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].entity, HP_PLAYER);
}

TEST(HpLife, deaths_and_revives_from_life_values)
{
    DataStorage store;
    std::int64_t at = HP_NOW;
    // The values arrive at HP_NOW + 1 to + 5. The first 0 is a death at + 2, the second 0 changes
    // nothing, 7 revives at + 4, and the last 0 opens a new death at + 5.
    for (std::int32_t value : { 5, 0, 0, 7, 0 }) {
        ScopedReplayTime time(static_cast<std::uint64_t>(++at));
        store.hp().track_death(HP_PLAYER, value);
    }
    auto deaths = store.kda().deaths_in_window(0, HP_NOW + 100);
    ASSERT_EQ(deaths.size(), 2u);
    EXPECT_EQ(deaths[0].at, HP_NOW + 2);
    EXPECT_EQ(deaths[0].revived_ms, HP_NOW + 4);
    EXPECT_EQ(deaths[1].at, HP_NOW + 5);
    EXPECT_EQ(deaths[1].revived_ms, std::nullopt);
}

TEST(HpLife, a_first_value_of_zero_is_no_death)
{
    DataStorage store;
    store.hp().track_death(HP_PLAYER, 0);
    EXPECT_TRUE(store.kda().deaths_in_window(0, std::numeric_limits<std::int64_t>::max()).empty());
}

TEST(HpLife, a_revive_marks_the_newest_open_death_of_that_entity)
{
    DataStorage store;
    // The clock stays set for as long as the returned object lives, so each step below has its own
    // block to end one time before the next is set.
    auto at = [](std::int64_t ms) { return ScopedReplayTime(static_cast<std::uint64_t>(HP_NOW + ms)); };
    {
        auto t = at(1);
        store.hp().track_death(HP_PLAYER, 10);
        store.hp().track_death(HP_PLAYER + 1, 10);
    }
    {
        auto t = at(2);
        store.hp().track_death(HP_PLAYER, 0);
    }
    {
        auto t = at(3);
        store.hp().track_death(HP_PLAYER + 1, 0);
    }
    {
        auto t = at(4);
        store.hp().track_death(HP_PLAYER, 3);
    }
    auto deaths = store.kda().deaths_in_window(0, HP_NOW + 100);
    ASSERT_EQ(deaths.size(), 2u);
    // The revived entity has the older of the two open deaths. Marking simply the newest death
    // would have hit the other entity's.
    EXPECT_EQ(deaths[0].revived_ms, HP_NOW + 4);
    EXPECT_EQ(deaths[1].revived_ms, std::nullopt);
}

TEST(HpLife, the_death_ring_keeps_two_thousand)
{
    DataStorage store;
    // Each entity is seen alive and then dead, which makes 2'001 deaths. The oldest, that of
    // entity 10'000, falls out, so 10'001 comes first.
    for (std::int64_t i = 0; i < 2'001; ++i) {
        ScopedReplayTime time(static_cast<std::uint64_t>(HP_NOW + i));
        EntityId entity = 10'000 + static_cast<EntityId>(i);
        store.hp().track_death(entity, 1);
        store.hp().track_death(entity, 0);
    }
    auto deaths = store.kda().deaths_in_window(0, HP_NOW + 10'000);
    ASSERT_EQ(deaths.size(), 2'000u);
    EXPECT_EQ(deaths.front().entity, 10'001u);
}

}
}
