/*
 * Tests state the store keeps about entities and the party: tags, the turn of an entity into a
 * mob, and the shared supporter roster. Each test fills a fresh store, changes it through the
 * write handles and reads the raw state back. Reclassifying reaches furthest, since the marks on
 * the entity, its damage rows and the target's total have to change together.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ky::combat {
namespace {

// An entity without an entry gives an empty list, so the cases do not tell a missing entry from an
// empty one.
std::vector<std::int32_t> tags_of(DataStorage const& store, EntityId entity)
{
    return store.read([&](StorageState const& s) {
        auto found = s.entities.entity_tags.find(entity);
        return found == s.entities.entity_tags.end() ? std::vector<std::int32_t> {} : found->second;
    });
}

TEST(Entities, tags_keep_small_positive_values_once_and_at_most_sixteen)
{
    std::vector<std::pair<EntityId, std::int32_t>> seventeen;
    std::vector<std::int32_t> first_sixteen;
    for (std::int32_t value = 1; value <= 17; ++value) {
        seventeen.emplace_back(5, value);
        if (value <= 16)
            first_sixteen.push_back(value);
    }
    struct Case {
        char const* name;
        std::vector<std::pair<EntityId, std::int32_t>> added;
        EntityId entity;
        std::vector<std::int32_t> expected;
    };
    // 0x8000'0001 is 2'147'483'649, two above the largest i32. At the limit the newcomer is
    // refused and the tags already held stay, so 1 to 16 remain and 17 is lost.
    Case const cases[] = {
        { "in order of arrival", { { 5, 7 }, { 5, 3 } }, 5, { 7, 3 } },
        { "a value once", { { 5, 7 }, { 5, 7 } }, 5, { 7 } },
        { "values below 1 are ignored", { { 5, 0 }, { 5, -4 } }, 5, {} },
        { "entity 0 is ignored", { { 0, 7 } }, 0, {} },
        { "an entity past the i32 range is ignored", { { 0x8000'0001u, 7 } }, 0x8000'0001u, {} },
        { "the seventeenth value is dropped", seventeen, 5, first_sixteen },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        for (auto const& [entity, value] : c.added)
            store.entities().add_entity_tag(entity, value);
        EXPECT_EQ(tags_of(store, c.entity), c.expected);
    }
}

TEST(Entities, reclassifying_a_former_player_drops_its_rows)
{
    struct Case {
        char const* name;
        bool player;
        std::int64_t total_left;
    };
    // Entity 1002 deals 300 and 1001 deals 50. If 1002 was a known player its row goes and 50 is
    // left; otherwise the row stays and the total remains 350.
    Case const cases[] = {
        { "a former player", true, 50 },
        { "never a player", false, 350 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).dummy(1002).hp_restored(1002);
        store.recording().record_damage(test::damage_event({ .attacker = 1002, .target = 7001, .skill = 1'500'000, .amount = 300 }));
        store.recording().record_damage(test::damage_event({ .attacker = 1001, .target = 7001, .skill = 11'020'000, .amount = 50 }));
        if (c.player)
            test::StoreSetup(store).player(1002);
        test::StoreSetup(store).hp_at_one(1002);
        // Taken after the whole setup, so a higher value later can come only from the
        // reclassification.
        std::uint64_t const generation = store.generation();
        test::LogCapture log;
        store.entities().reclassify_as_mob(1002, 2'000'001);
        EXPECT_EQ(store.entities().mob_code_of(1002), 2'000'001u);
        // Lost rows are a change of the damage data the meter must notice.
        EXPECT_EQ(store.generation() > generation, c.player);
        EXPECT_EQ(log.count_containing("reclassified as mob"), c.player ? 1u : 0u);
        store.read([&](StorageState const& s) {
            // The dummy and hp marks go in both cases, even when no damage rows are dropped.
            EXPECT_FALSE(s.entities.dummies.contains(1002));
            EXPECT_FALSE(s.hp.hp_restored.contains(1002));
            EXPECT_FALSE(s.hp.hp_at_one.contains(1002));
            EXPECT_FALSE(s.entities.player_entities.contains(1002));
            auto const& record = s.targets.records.at(7001);
            EXPECT_EQ(record.total, c.total_left);
            // Removing a row without lowering the target's total would leave 350 against a sum of
            // 50.
            std::int64_t sum = 0;
            for (auto const& [actor, entry] : record.actors)
                sum += entry.total;
            EXPECT_EQ(sum, record.total);
        });
    }
}

TEST(Entities, a_new_supporter_roster_replaces_the_shared_one)
{
    DataStorage store;
    auto before = store.read([](StorageState const& s) { return s.party.supporters; });
    // The new roster is empty, so the check compares pointers and not contents: even an empty
    // roster must arrive as a new object.
    store.party().set_supporters(supporters::SupporterRoster {});
    auto after = store.read([](StorageState const& s) { return s.party.supporters; });
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
}

}
}
