/*
 * Checks the helpers that turn entity ids into what a fight view prints: the text for an id, the
 * one entity that stands for a shared name, the local player with its summons, and the entity that
 * stands for a party class. The name helpers work on plain maps built in each test. The other two
 * read a DataStorage, so StoreSetup has to fill it before the call. An owner map leads from a
 * summon to its owner and may chain, so some cases need more than one step.
 */
#include "combat/store/data_storage.h"
#include "combat/views/fight_figures.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ky::combat {
namespace {

using combat::display_name;
using combat::name_representatives;

TEST(FightFigures, display_name_falls_back_to_the_owner_then_the_signed_id)
{
    NicknameMap nicknames { { 10, "Alice" } };
    // Two links: 30 belongs to 20, which belongs to 10, so 30 has to end at Alice.
    OwnerMap owners { { 20, 10 }, { 30, 20 } };
    EXPECT_EQ(display_name(10, nicknames, owners), "Alice");
    EXPECT_EQ(display_name(30, nicknames, owners), "Alice");
    EXPECT_EQ(display_name(123'456, nicknames, owners), "123456");
    // Ids are unsigned, but the fallback prints them as signed 32-bit numbers: all bits set reads
    // as -1.
    EXPECT_EQ(display_name(0xFFFF'FFFFu, nicknames, owners), "-1");
}

TEST(FightFigures, representatives_pick_the_named_owner_with_the_largest_sum)
{
    NicknameMap nicknames { { 1, "Alice" }, { 2, "Alice" }, { 3, "Bob" }, { 4, "Bob" } };
    OwnerMap owners { { 50, 1 } };
    HashMap<EntityId, std::int64_t> amounts { { 1, 100 }, { 50, 150 }, { 2, 200 }, { 3, 70 }, { 4, 70 }, { 0xFFFF'FFF0u, 999 } };
    auto reps = name_representatives(amounts, owners, nicknames, false, 0);
    EXPECT_EQ(reps.at("Alice"), 1u); // 100 + its summon's 150 beats 200
    EXPECT_EQ(reps.at("Bob"), 3u); // equal sums: the lower id
    EXPECT_EQ(reps.size(), 2u); // a negative id counts for nobody
    // Id 1 still has the larger sum, 250 against 200, yet the local id 2 now stands for Alice.
    auto local = name_representatives(amounts, owners, nicknames, true, 2);
    EXPECT_EQ(local.at("Alice"), 2u);
}

TEST(FightFigures, representatives_of_a_decimal_name_take_the_largest_owner)
{
    NicknameMap nicknames { { 8, "9" } };
    // Id 9 has no nickname, so its display name is also "9" and both ids compete for it. Id 9 has
    // the larger sum and still loses.
    HashMap<EntityId, std::int64_t> amounts { { 9, 5 }, { 8, 1 } };
    auto reps = name_representatives(amounts, {}, nicknames, false, 0);
    EXPECT_EQ(reps.at("9"), 8u); // the owner whose own nickname is the name wins
}

TEST(FightFigures, local_and_summons)
{
    DataStorage store;
    OwnerMap owners { { 20, 10 }, { 30, 20 }, { 40, 11 } };
    EXPECT_FALSE(combat::local_and_summons(store, owners).has_value());
    test::StoreSetup(store).local(10);
    auto set = combat::local_and_summons(store, owners);
    ASSERT_TRUE(set.has_value());
    std::vector<EntityId> ids(set->begin(), set->end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<EntityId> { 10, 20, 30 }));
}

// An empty optional in anchors means no answer at all; an empty map means an answer that names
// nobody.
struct AnchorCase {
    std::string name;
    std::int32_t dungeon;
    std::vector<std::uint8_t> roster_classes;
    // A candidate lists its class name, skill count, entity id and damage, in that order.
    std::vector<ClassCandidate> candidates;
    std::optional<std::map<std::string, EntityId>> anchors;
};

TEST(FightFigures, party_class_anchors)
{
    std::string const gladiator = "검성";
    std::string const cleric = "치유성";
    std::vector<AnchorCase> cases {
        { "outside dungeons", 0, { 0, 5 }, { { gladiator, 9, 1, 10 } }, std::nullopt },
        { "one roster name", 7, { 0 }, { { gladiator, 9, 1, 10 } }, std::nullopt },
        { "unknown roster class", 7, { 0, 255 }, { { gladiator, 9, 1, 10 } }, std::nullopt },
        { "more rich candidates than names", 7, { 0, 5, 1 },
            { { gladiator, 5, 1, 1 }, { cleric, 5, 2, 1 }, { gladiator, 5, 3, 1 }, { cleric, 5, 4, 1 } }, std::nullopt },
        { "more skills wins", 7, { 0, 5 }, { { gladiator, 6, 1, 100 }, { gladiator, 9, 2, 1 } },
            std::map<std::string, EntityId> { { gladiator, 2 } } },
        { "then more damage", 7, { 0, 5 }, { { gladiator, 9, 1, 100 }, { gladiator, 9, 2, 200 } },
            std::map<std::string, EntityId> { { gladiator, 2 } } },
        { "then the first", 7, { 0, 5 }, { { gladiator, 9, 1, 100 }, { gladiator, 9, 2, 100 } },
            std::map<std::string, EntityId> { { gladiator, 1 } } },
        { "a class twice in the roster is ignored", 7, { 0, 0 }, { { gladiator, 9, 1, 100 } }, std::map<std::string, EntityId> {} },
    };
    for (AnchorCase const& c : cases) {
        DataStorage store;
        for (std::size_t i = 0; i < c.roster_classes.size(); ++i)
            test::StoreSetup(store).party_member("member" + std::to_string(i), RosterEntry { .class_index = c.roster_classes[i] });
        auto anchors = combat::party_class_anchors(store, c.dungeon, c.candidates);
        // The ASSERT guards the dereference of c.anchors below; a mismatch here ends the test, so
        // later cases do not run.
        ASSERT_EQ(anchors.has_value(), c.anchors.has_value()) << c.name;
        if (anchors) {
            // Copied into an ordered map so it can be compared with the expected one.
            std::map<std::string, EntityId> got(anchors->begin(), anchors->end());
            EXPECT_EQ(got, *c.anchors) << c.name;
        }
    }
}

}
}
