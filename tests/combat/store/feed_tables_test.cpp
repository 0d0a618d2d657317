/*
 * Checks how DataStorage keeps its feed tables and training settings. Writes go in through
 * store.events() and store.training(), and results come back through a read() callback or through
 * the siege and dummy queries. Each test builds its own store, so no rows or generation numbers
 * carry over. Where the time of an observation matters, a ScopedReplayTime fixes the clock for as
 * long as it is in scope.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/training/training_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ky::combat {
namespace {

constexpr std::int64_t NOW = 1'700'000'000'000;

std::vector<std::uint32_t> row_keys(DataStorage const& store)
{
    // The keys are copied out inside the callback in stored order, so a test can compare the order
    // of the rows as well as their presence.
    return store.read([](StorageState const& s) {
        std::vector<std::uint32_t> keys;
        for (ActorRow const& row : s.feeds.actor_rows)
            keys.push_back(row.key);
        return keys;
    });
}

TEST(FeedTables, an_actor_row_replaces_the_row_of_its_key_at_the_end)
{
    DataStorage store;
    store.events().update_actor_row(ActorRow { .key = 1, .tag = 3, .time = NOW, .entries = { { .time = NOW, .id = 5'000, .flag = 1 } } });
    store.events().update_actor_row(ActorRow { .key = 2, .time = NOW });
    store.events().update_actor_row(ActorRow { .key = 3, .time = NOW });
    store.events().update_actor_row(ActorRow { .key = 1, .tag = 4, .time = NOW + 1 });
    EXPECT_EQ(row_keys(store), (std::vector<std::uint32_t> { 2, 3, 1 }));
    store.read([](StorageState const& s) {
        // The new row replaces the old one whole: the entry with id 5'000 is gone because the
        // second row for key 1 brought none.
        EXPECT_EQ(s.feeds.actor_rows.back(), (ActorRow { .key = 1, .tag = 4, .time = NOW + 1 }));
        // Four updates left three rows, so the generation counts updates, replacements included.
        EXPECT_EQ(s.feeds.actor_rows_generation, 4u);
    });
}

TEST(FeedTables, a_siege_update_keeps_one_war_and_one_artifact_per_event)
{
    DataStorage store;
    {
        ScopedReplayTime now(static_cast<std::uint64_t>(NOW));
        store.events().update_abyss_siege({ { .since = 1, .event = 0x8000'0001 }, { .since = 2, .event = 7 } }, { { .event = 7, .owner = 1, .raw_owner = 1 } });
    }
    ScopedReplayTime now(static_cast<std::uint64_t>(NOW + 500));
    // The same event twice in one update: the later war stays.
    store.events().update_abyss_siege({ { .since = 3, .event = 5 }, { .since = 4, .event = 7 }, { .since = 5, .until = 9, .event = 7 } },
        { { .event = 7, .owner = 3, .raw_owner = 5 }, { .event = 2, .owner = 0, .raw_owner = 0 } });
    auto siege = store.events().abyss_siege_since(0);
    ASSERT_TRUE(siege);
    // Sorted by event as unsigned numbers.
    EXPECT_EQ(siege->wars,
        (std::vector<AbyssWar> { { .since = 3, .event = 5 }, { .since = 5, .until = 9, .event = 7 }, { .since = 1, .event = 0x8000'0001 } }));
    EXPECT_EQ(siege->artifacts, (std::vector<AbyssArtifact> { { .event = 2, .owner = 0, .raw_owner = 0 }, { .event = 7, .owner = 3, .raw_owner = 5 } }));
    // One step per update call, however many wars and artifacts the call carries.
    EXPECT_EQ(siege->generation, 2u);
    EXPECT_EQ(siege->observed_ms, NOW + 500);
}

TEST(FeedTables, the_siege_since_a_generation)
{
    DataStorage store;
    EXPECT_FALSE(store.events().abyss_siege_since(0)); // nothing observed yet
    store.events().update_abyss_siege({ { .since = 1, .event = 5 } }, {});
    EXPECT_FALSE(store.events().abyss_siege_since(1));
    // A known number ahead of the store's, here 2 against 1, gets the full tables just as 0 does.
    // The test is for a different number, not for a smaller one.
    for (std::uint64_t known : { std::uint64_t { 0 }, std::uint64_t { 2 } }) {
        SCOPED_TRACE(known);
        auto siege = store.events().abyss_siege_since(known);
        ASSERT_TRUE(siege);
        EXPECT_EQ(siege->generation, 1u);
        EXPECT_EQ(siege->wars.size(), 1u);
    }
}

TEST(FeedTables, training_settings_are_off_below_one_ms_and_at_most_a_day)
{
    struct Case {
        char const* name;
        std::int64_t setting;
        std::int64_t stored;
    };
    Case const cases[] = {
        { "negative", -5, 0 },
        { "zero", 0, 0 },
        { "one ms", 1, 1 },
        { "a day", 86'400'000, 86'400'000 },
        { "past a day", 86'400'001, 86'400'000 },
        { "largest", std::numeric_limits<std::int64_t>::max(), 86'400'000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        // Sets up an attempt that has started, reached its limit and has a last hit, so the checks
        // below show that all three are cleared, even when the setting is stored as 0.
        test::StoreSetup(store).train_attempt_start(NOW).train_limit_reached().train_last_hit(NOW);
        store.training().set_train_time_limit_ms(c.setting);
        store.training().set_train_auto_reset_ms(c.setting);
        store.read([&](StorageState const& s) {
            EXPECT_EQ(s.training.time_limit_ms, c.stored);
            EXPECT_EQ(s.training.auto_reset_ms, c.stored);
            EXPECT_FALSE(s.training.attempt_start);
            EXPECT_FALSE(s.training.limit_reached);
            EXPECT_FALSE(s.training.last_hit);
        });
    }
}

TEST(FeedTables, training_dummies_are_spawned_dummies_and_restored_entities)
{
    DataStorage store;
    // 7'300 is known only by its restored HP, and that is enough. 7'001 is a mob with an NPC code
    // and nothing else, which is not.
    test::StoreSetup(store).dummy(7'200).hp_restored(7'300).mob(7'001, 2'000'001);
    EXPECT_TRUE(store.training().is_training_dummy(7'200));
    EXPECT_TRUE(store.training().is_training_dummy(7'300));
    EXPECT_FALSE(store.training().is_training_dummy(7'001));
}

}
}
