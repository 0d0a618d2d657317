/*
 * Checks how the store merges profiles written one after another for the same actor, and which
 * profile it drops once it holds the limit. Each test starts from an empty DataStorage, writes
 * through merge_actor_info and reads back with actor_profile_of. The second test also reads the
 * write order itself through with_death_recaps.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/profiles/profiles_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>

namespace ky::combat {
namespace {

constexpr EntityId PLAYER = 1001;

TEST(ActorProfiles, an_update_replaces_only_the_fields_it_has)
{
    DataStorage store;
    ActorProfile first;
    first.name = "Alda";
    first.level = 40;
    first.class_index = 6;
    first.server_id = 1003;
    store.profiles().merge_actor_info(PLAYER, first);

    ActorProfile update;
    update.level = 41;
    // NO_CLASS counts as a field the update lacks, so the stored class 6 survives while the level
    // moves from 40 to 41.
    update.class_index = NO_CLASS;
    store.profiles().merge_actor_info(PLAYER, update);

    ActorProfile expected = first;
    expected.level = 41;
    EXPECT_EQ(store.profiles().actor_profile_of(PLAYER), expected);

    update.class_index = 2;
    update.legion = "Dawn Riders";
    store.profiles().merge_actor_info(PLAYER, update);
    expected.class_index = 2;
    expected.legion = "Dawn Riders";
    EXPECT_EQ(store.profiles().actor_profile_of(PLAYER), expected);
}

TEST(ActorProfiles, the_profile_written_longest_ago_goes_first)
{
    DataStorage store;
    ActorProfile profile;
    for (EntityId entity = 1; entity <= DeathRecapStore::PROFILE_LIMIT; ++entity)
        store.profiles().merge_actor_info(entity, profile);
    // Rewriting the oldest makes it the newest: the second oldest goes instead.
    store.profiles().merge_actor_info(1, profile);
    // The limit is already reached, so this new entity forces one out. Entity 2 goes, leaving 3 at
    // the front.
    store.profiles().merge_actor_info(90'000, profile);
    EXPECT_TRUE(store.profiles().actor_profile_of(1).has_value());
    EXPECT_FALSE(store.profiles().actor_profile_of(2).has_value());
    EXPECT_TRUE(store.profiles().actor_profile_of(90'000).has_value());
    test::core_of(store).with_death_recaps([](DeathRecapStore& recaps) {
        EXPECT_EQ(recaps.profile_order().size(), DeathRecapStore::PROFILE_LIMIT);
        EXPECT_EQ(recaps.profile_order().front(), 3u);
        EXPECT_EQ(recaps.profile_order().back(), 90'000u);
    });
}

}
}
