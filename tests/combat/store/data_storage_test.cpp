/*
 * Checks which flags about the local player survive when its entity or name is set. The setup puts
 * a store into a bound or dropped state, one identity call at a time changes it, and the flags are
 * read back through the identity handle or the raw state.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"

#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>

namespace ky::combat {
namespace {

TEST(DataStorageLocalBinding, a_new_entity_by_hand_clears_the_games_binding)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> before;
        std::optional<std::int64_t> chosen;
        bool binding_kept;
    };
    // Whole optionals are compared, so none to none counts as unchanged. 4'294'968'297 is 2^32 +
    // 1001: cut to 32 bits it would equal the old 1001 and wrongly keep the binding.
    Case const cases[] = {
        { "the same entity", 1001, 1001, true },
        { "another entity", 1001, 2002, false },
        { "cleared", 1001, std::nullopt, false },
        { "from none", std::nullopt, 1001, false },
        { "none again", std::nullopt, std::nullopt, true },
        { "past 32 bits stays whole", 1001, 4'294'968'297LL, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).local(c.before).bound_by_inference().bound_by_stats_or_login().bound_by_record();
        store.identity().bind_local_entity(c.chosen);
        EXPECT_EQ(store.identity().local_entity(), c.chosen);
        EXPECT_EQ(store.identity().local_bound_by_inference(), c.binding_kept);
        store.read([&](StorageState const& state) {
            EXPECT_EQ(state.identity.bound_by_stats_or_login, c.binding_kept);
            // The record flag does not depend on the choice and stays set even when the other two
            // are cleared.
            EXPECT_TRUE(state.identity.bound_by_record);
        });
    }
}

// The flag follows the way a name is set, not the name itself: a real name from set_local_name
// leaves it, an empty one set by hand clears it.
TEST(DataStorageLocalBinding, only_a_name_set_by_hand_clears_the_dropped_flag)
{
    DataStorage store;
    test::StoreSetup(store).local_name_dropped();
    store.identity().set_local_name(" Aria ");
    EXPECT_EQ(store.identity().local_name(), " Aria ");
    EXPECT_TRUE(store.identity().local_name_dropped());
    store.identity().set_local_name_manual("");
    EXPECT_EQ(store.identity().local_name(), "");
    EXPECT_FALSE(store.identity().local_name_dropped());
}

}
}
