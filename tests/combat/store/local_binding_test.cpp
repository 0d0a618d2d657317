/*
 * Pins how the store decides which entity is the local player, given own-stats, login, self,
 * party-scope and loot records. The tests feed records to a fresh DataStorage through identity()
 * and read the binding back there or from the stored state. The boolean a call returns matters as
 * much as the state: true means that the record changed the binding or its name, which includes
 * losing the binding. Order matters too, because runs and counts build up from record to record
 * and a weaker source must leave a stronger binding alone.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/servers/servers_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

using logging::Level;
using test::LogCapture;
using test::StoreSetup;

constexpr EntityId A = 1001;
constexpr EntityId B = 1002;
constexpr std::int64_t BINDING_NOW = 1'700'000'000'000;

// Returns the identity part by value, so a test can compare several fields as they stood at one
// moment.
IdentityState identity_of(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return s.identity; });
}

TEST(LocalBinding, three_own_stats_records_in_a_row_bind)
{
    LogCapture log;
    DataStorage store;
    // B in third place breaks the run of A after two, so counting starts again: the fourth record
    // is A's first, the fifth its second, and the sixth its third, which binds.
    std::vector<EntityId> const run { A, A, B, A, A, A };
    std::vector<bool> bound;
    for (EntityId entity : run)
        bound.push_back(store.identity().bind_from_own_stats(entity));
    EXPECT_EQ(bound, (std::vector<bool> { false, false, false, false, false, true }));
    EXPECT_EQ(store.identity().local_entity(), A);
    EXPECT_TRUE(store.identity().local_bound_by_inference());
    // Comparing the whole list also proves that the five records before the binding one log
    // nothing at Info level.
    EXPECT_EQ(log.messages(Level::Info), std::vector<std::string> { "own-stats records: local player -> entity 1001 (was None)" });
}

TEST(LocalBinding, own_stats_records_outside_the_range_or_of_the_bound_entity)
{
    DataStorage store;
    EXPECT_FALSE(store.identity().bind_from_own_stats(99));
    EXPECT_FALSE(store.identity().bind_from_own_stats(10'000'000));
    // An id outside the range must not even become the candidate, or it would break a run that a
    // valid entity has begun.
    EXPECT_FALSE(identity_of(store).own_stats_candidate.has_value());
    StoreSetup(store).local(A);
    // Two records leave B one short of binding, so the next assertions depend on whether this run
    // survives.
    store.identity().bind_from_own_stats(B);
    store.identity().bind_from_own_stats(B);
    EXPECT_FALSE(store.identity().bind_from_own_stats(A)); // the bound entity clears the run
    EXPECT_FALSE(identity_of(store).own_stats_candidate.has_value());
    // With the run cleared this is B's first record again. Had the two earlier ones still counted,
    // it would be the third and would answer true.
    EXPECT_FALSE(store.identity().bind_from_own_stats(B));
}

TEST(LocalBinding, a_login_record_rebinds_a_self_record_binding_and_drops_the_name)
{
    LogCapture log;
    DataStorage store;
    EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    EXPECT_TRUE(store.identity().local_bound_by_self_record());
    // A login record that names the entity already bound changes nothing, so it answers false.
    EXPECT_FALSE(store.identity().bind_from_login(A));
    EXPECT_TRUE(store.identity().bind_from_login(B));
    IdentityState const identity = identity_of(store);
    EXPECT_EQ(identity.local_entity, B);
    EXPECT_FALSE(identity.bound_by_record);
    // The name came with the record for entity 1001 and must not pass to 1002. The dropped flag
    // keeps the fact that a name was there.
    EXPECT_FALSE(identity.local_name.has_value());
    EXPECT_TRUE(identity.local_name_dropped);
    EXPECT_TRUE(identity.bound_by_stats_or_login);
    EXPECT_TRUE(log.contains(Level::Info, "login record: local player -> entity 1002 (was Some(1001))"));
}

TEST(LocalBinding, party_scope_counts_bind_a_clear_favourite)
{
    struct Case {
        char const* name;
        std::uint32_t best;
        std::uint32_t second;
        bool binds;
    };
    // The rows sit on both sides of the limits: 6 is exactly a quarter of 24 and binds, while 7 is
    // more than a quarter and does not. Without a rival, 23 records are too few and 32 are enough.
    Case const cases[] = {
        { "24 against 6", 24, 6, true },
        { "24 against 7", 24, 7, false },
        { "23 alone", 23, 0, false },
        { "32 alone", 32, 0, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        StoreSetup(store).player(A).player(B);
        // B's records go in first, so its count is complete while A's grows. In the other order A
        // would be judged without a rival.
        for (std::uint32_t i = 0; i < c.second; ++i)
            store.identity().bind_from_party_scope(B);
        for (std::uint32_t i = 0; i < c.best; ++i)
            store.identity().bind_from_party_scope(A);
        EXPECT_EQ(store.identity().local_entity(), c.binds ? std::optional<std::int64_t>(A) : std::nullopt);
        EXPECT_EQ(store.identity().local_bound_by_inference(), c.binds);
    }
}

TEST(LocalBinding, party_scope_records_never_override_a_stronger_binding)
{
    DataStorage store;
    StoreSetup(store).player(A).player(B);
    EXPECT_TRUE(store.identity().bind_from_login(B));
    // 32 records are enough to bind A when nothing else is known, as the table above shows, so
    // only the login binding can hold them off here.
    for (int i = 0; i < 32; ++i)
        store.identity().bind_from_party_scope(A);
    EXPECT_EQ(store.identity().local_entity(), B);
    // An NPC counts for nothing.
    DataStorage npc;
    // A is set up both as a player and as a mob; being a mob must win, so that 32 records still
    // bind nobody.
    StoreSetup(npc).player(A).mob(A, 2'000'001);
    for (int i = 0; i < 32; ++i)
        npc.identity().bind_from_party_scope(A);
    EXPECT_FALSE(npc.identity().local_entity().has_value());
}

TEST(LocalBinding, loot_records_bind_the_looter_seen_in_party_scope)
{
    DataStorage store;
    StoreSetup(store).player(A);
    // One party-scope record is far too few to bind A, but it makes A eligible as the looter of a
    // later loot record.
    store.identity().bind_from_party_scope(A);
    EXPECT_FALSE(store.identity().identify_from_loot(7001, static_cast<std::int32_t>(B), "Bren")); // not in party scope
    EXPECT_TRUE(store.identity().identify_from_loot(7001, static_cast<std::int32_t>(A), "Alda"));
    EXPECT_EQ(store.identity().local_entity(), A);
    EXPECT_EQ(store.identity().local_name(), "Alda");
    // A binding from loot must not pass for one from a self record, which is the stronger kind and
    // would block later changes.
    EXPECT_FALSE(store.identity().local_bound_by_self_record());
    EXPECT_FALSE(store.identity().identify_from_loot(7002, static_cast<std::int32_t>(A), "Alda")); // bound the same already
}

TEST(LocalBinding, equal_loot_names_release_a_loot_binding)
{
    LogCapture log;
    DataStorage store;
    // Both players need to be in party scope, or their loot names would be turned away before any
    // tie could arise.
    store.identity().bind_from_party_scope(A);
    store.identity().bind_from_party_scope(B);
    for (EntityId source : { 7001u, 7002u, 7003u })
        (void)store.identity().identify_from_loot(source, static_cast<std::int32_t>(A), "Alda");
    EXPECT_EQ(store.identity().local_entity(), A);
    (void)store.identity().identify_from_loot(7001, static_cast<std::int32_t>(B), "Bren");
    (void)store.identity().identify_from_loot(7002, static_cast<std::int32_t>(B), "Bren");
    // The third source brings Bren level with Alda at three each. The call answers true because
    // the binding to A is released, not because B is bound.
    EXPECT_TRUE(store.identity().identify_from_loot(7003, static_cast<std::int32_t>(B), "Bren"));
    EXPECT_FALSE(store.identity().local_entity().has_value());
    EXPECT_TRUE(log.contains(Level::Info, "loot records name several players equally; not using them to identify you"));
}

TEST(LocalBinding, loot_names_stop_growing_at_ten_thousand)
{
    DataStorage store;
    store.identity().bind_from_party_scope(A);
    test::StoreSetup setup(store);
    // Fills the table with the names n0 to n9999, which is exactly the limit.
    for (int i = 0; i < 10'000; ++i)
        setup.loot_name("n" + std::to_string(i), LootName {});
    // A new name finds no room, so it is not stored and cannot bind, although A is in party scope.
    EXPECT_FALSE(store.identity().identify_from_loot(7001, static_cast<std::int32_t>(A), "Alda"));
    EXPECT_EQ(store.read([](StorageState const& s) { return s.identity.loot_names.size(); }), 10'000u);
    // n7 is already in the table, so giving it a looter takes no new place. The limit stops new
    // names but not further records for known ones.
    setup.loot_name("n7", LootName { .looter = static_cast<std::int32_t>(A) });
    EXPECT_TRUE(store.identity().identify_from_loot(7001, static_cast<std::int32_t>(A), "n7"));
    EXPECT_EQ(store.identity().local_name(), "n7");
}

TEST(LocalBinding, loot_records_never_replace_a_self_record)
{
    DataStorage store;
    // Puts B in party scope, so that the loot record below is refused because of the self record
    // and not for lack of eligibility.
    store.identity().bind_from_party_scope(B);
    EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    EXPECT_FALSE(store.identity().identify_from_loot(7001, static_cast<std::int32_t>(B), "Bren"));
    EXPECT_EQ(store.identity().local_entity(), A);
}

TEST(LocalBinding, a_repeated_self_record_answers_false)
{
    DataStorage store;
    EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    EXPECT_FALSE(store.identity().apply_self_record(A, "Alda"));
    // A record without a name differs from the last one and counts as a change once; its
    // repetition does not.
    EXPECT_TRUE(store.identity().apply_self_record(A, std::nullopt));
    EXPECT_FALSE(store.identity().apply_self_record(A, std::nullopt));
}

TEST(LocalBinding, a_self_record_for_another_name_forgets_the_own_server)
{
    DataStorage store;
    EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    store.servers().set_own_server(1003);
    // The surrounding spaces make the record count as a change, yet the name is still the same
    // player's, so server 1003 stays. Only the record for Bren resets it to 0.
    EXPECT_TRUE(store.identity().apply_self_record(A, " Alda "));
    EXPECT_EQ(store.servers().own_server_id(), 1003);
    EXPECT_TRUE(store.identity().apply_self_record(B, "Bren"));
    EXPECT_EQ(store.servers().own_server_id(), 0);
}

TEST(LocalBinding, the_self_record_commits_the_figures_held_since_login)
{
    DataStorage store;
    // These figures arrive before the store knows whose they are, so they wait until a self record
    // names the owner.
    test::StoreSetup(store).kinah_login(KinahReport { 5'000, BINDING_NOW }).abyss_points(AbyssPointsReport { 100, 2'000, BINDING_NOW }).login_started(BINDING_NOW);
    {
        // Sets the clock to one second after the login for the self record alone; the scope ends
        // before the results are read.
        ScopedReplayTime time(BINDING_NOW + 1'000);
        EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    }
    store.read([](StorageState const& s) {
        // ASSERT leaves the lambda when the value is absent, so the line after it never reads an
        // empty optional.
        ASSERT_TRUE(s.progress.kinah_today.has_value());
        EXPECT_EQ(s.progress.kinah_today->kinah, 5'000u);
        EXPECT_FALSE(s.progress.kinah_login.has_value());
        EXPECT_FALSE(s.progress.abyss_points.has_value());
        // The 100 points have moved from the current report to the one kept as the earlier state,
        // which is why abyss_points is empty.
        ASSERT_TRUE(s.progress.abyss_points_before.has_value());
        EXPECT_EQ(s.progress.abyss_points_before->points, 100u);
        EXPECT_EQ(s.progress.progress_owner, "Alda");
        EXPECT_FALSE(s.identity.login_started_ms.has_value());
    });
}

TEST(LocalBinding, binding_by_hand_is_allowed_unless_a_self_record_bound_another)
{
    DataStorage store;
    EXPECT_TRUE(store.identity().local_binding_allows(B, false));
    EXPECT_TRUE(store.identity().apply_self_record(A, "Alda"));
    EXPECT_FALSE(store.identity().local_binding_allows(B, false));
    // With true as second argument even another entity is allowed against a self record. The
    // entity already bound is allowed without it.
    EXPECT_TRUE(store.identity().local_binding_allows(B, true));
    EXPECT_TRUE(store.identity().local_binding_allows(A, false));
}

}
}
