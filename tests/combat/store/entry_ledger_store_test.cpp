/*
 * Tests that the context for a save gathers its parts from across the store: the local player, the
 * player keys, the stats message and the kept entry messages. The state is filled through the test
 * setup, the buff path and the ledger, then snapshot_for_save copies it in one call.
 */
#include "base/clock.h"
#include "base/hex.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/ledger/ledger_write.h"
#include "combat/store/zones/zones_write.h"
#include "support/buff_messages.h"
#include "support/ledger_messages.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

using test::Bytes;

void observe(DataStorage& store, std::int64_t at, Bytes const& message)
{
    store.ledger().with_ledger([&](EntryLedger& ledger) { test::observe_ledger(ledger, at, message); });
}

TEST(EntryLedgerStore, the_save_context_copies_each_part)
{
    DataStorage store;
    RosterEntry member;
    member.account_id = 0x07D1'0000'0000'0042;
    test::StoreSetup(store)
        .local(77)
        .local_name("Me")
        .party_member("Ally", member)
        .name(77, "Me")
        .name(78, "Ally")
        .name(79, "Stranger");
    Bytes const stats = test::own_stats_message({ { 1, 100 } });
    test::buffs_at(store, 500, AbnormalStats { std::nullopt, { { 1, 100 } }, stats });
    observe(store, 1'000, test::ledger_map_load(650'000));

    SaveContext const context = store.snapshot_for_save();
    EXPECT_EQ(context.local_entity, 77);
    EXPECT_EQ(context.local_name, "Me");
    // Ally's id comes from the party roster, while a name without a known account id still
    // appears, with 0.
    EXPECT_EQ(context.player_keys, (PlayerKeys { { "Ally", 0x07D1'0000'0000'0042 }, { "Me", 0 }, { "Stranger", 0 } }));
    ASSERT_EQ(context.stat_messages.size(), 1u);
    EXPECT_EQ(context.stat_messages[0].bytes, stats);
    ASSERT_EQ(context.entry_messages.size(), 1u);
    EXPECT_EQ(context.entry_messages[0].bytes, test::ledger_map_load(650'000));
    // One map load opens a single entry, so there is none before it.
    EXPECT_FALSE(context.previous_entry);
    EXPECT_EQ(combat_snapshot(store), context.player_keys);
}

}
}
