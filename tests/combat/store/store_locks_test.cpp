/*
 * Checks the order in which a thread may take the store's locks, first as a plain rule on bit
 * masks and then, in debug builds, on a live store. A broken order goes to a handler that
 * RecordedViolations swaps in and that appends to the list behind seen(). The tests compare that
 * list and the mask of held locks with what they expect, so a deadlock risk shows up on a single
 * thread. The recorder has to be in place before the store calls it watches; the death test leaves
 * it out, so that the process stops instead.
 */
#include "combat/store/character/character_write.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/core/store_locks.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/names/names_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ky::combat {
namespace {

// Each lock sets the bit at its enumerator's value, the same form that held() and allowed() use.
// The values must stay below the width of the unsigned 1, or the shift is undefined.
std::uint32_t mask(std::initializer_list<StoreLock> locks)
{
    std::uint32_t bits = 0;
    for (StoreLock lock : locks)
        bits |= 1u << static_cast<unsigned>(lock);
    return bits;
}

struct Violation {
    StoreLock lock;
    std::uint32_t held;
};

// The handler captures nothing, so it reaches the list through this function. The list belongs to
// one thread: a violation on another thread would not show up in the test's own list.
std::vector<Violation>& seen()
{
    thread_local std::vector<Violation> violations;
    return violations;
}

// Notes violations instead of aborting, while it lives.
class RecordedViolations {
public:
    // Installing the handler returns the one it replaces, which is kept for the destructor.
    // Clearing the list drops what an earlier test on this thread left in it.
    RecordedViolations()
        : m_previous(store_locks::set_violation_handler([](StoreLock lock, std::uint32_t held) { seen().push_back({ lock, held }); }))
    {
        seen().clear();
    }
    ~RecordedViolations() { store_locks::set_violation_handler(m_previous); }

private:
    store_locks::ViolationHandler m_previous;
};

// Asks the rule alone and takes no lock, so it also runs in builds with NDEBUG. The death recaps
// and the kill log are the one pair of side stores accepted here, and just in that order; under
// the flight power no listed lock is allowed.
TEST(StoreLocks, the_order_of_the_store)
{
    struct Case {
        char const* name;
        std::uint32_t held;
        StoreLock lock;
        bool allowed;
    };
    Case const cases[] = {
        { "the main lock alone", 0, StoreLock::Main, true },
        { "a side store alone", 0, StoreLock::Buffs, true },
        { "a side store under the main lock", mask({ StoreLock::Main }), StoreLock::Stagger, true },
        { "the kill log inside the death recaps", mask({ StoreLock::Main, StoreLock::DeathRecaps }), StoreLock::KdaLog, true },
        { "the death recaps inside the kill log", mask({ StoreLock::KdaLog }), StoreLock::DeathRecaps, false },
        { "two other side stores", mask({ StoreLock::Main, StoreLock::Stagger }), StoreLock::LootLog, false },
        { "a third side store", mask({ StoreLock::DeathRecaps, StoreLock::KdaLog }), StoreLock::Buffs, false },
        { "the main lock under a side store", mask({ StoreLock::Buffs }), StoreLock::Main, false },
        { "the main lock twice", mask({ StoreLock::Main }), StoreLock::Main, false },
        { "a side store twice", mask({ StoreLock::KdaLog }), StoreLock::KdaLog, false },
        { "nothing under the flight power: the main lock", mask({ StoreLock::FlightPower }), StoreLock::Main, false },
        { "nothing under the flight power: the kill log", mask({ StoreLock::FlightPower }), StoreLock::KdaLog, false },
        { "nothing under the flight power: the skills", mask({ StoreLock::FlightPower }), StoreLock::Skills, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_locks::allowed(c.held, c.lock), c.allowed);
    }
}

#ifndef NDEBUG

TEST(StoreLocks, a_thread_notes_the_locks_it_holds)
{
    // Declared before the store, so it is destroyed after it and still records while the store is
    // torn down.
    RecordedViolations recorded;
    DataStorage store;
    EXPECT_EQ(store_locks::held(), 0u);
    store.read([](StorageState const&) { EXPECT_EQ(store_locks::held(), mask({ StoreLock::Main })); });
    // These core calls take just their own side lock: the inner mask holds the two side stores
    // without the main lock.
    test::core_of(store).with_death_recaps([&](DeathRecapStore&) {
        test::core_of(store).with_kda_log([](KdaTracker&) { EXPECT_EQ(store_locks::held(), mask({ StoreLock::DeathRecaps, StoreLock::KdaLog })); });
    });
    EXPECT_EQ(store_locks::held(), 0u);
    EXPECT_TRUE(seen().empty());
}

TEST(StoreLocks, an_inversion_is_caught_without_a_second_thread)
{
    RecordedViolations recorded;
    DataStorage store;
    // A side-store holder asking for the main lock: another thread holding the
    // main lock and waiting for the kill log would deadlock with it.
    test::core_of(store).with_kda_log([&](KdaTracker&) { (void)store.identity().local_entity(); });
    // An assertion that ends the test, because the lines below index the first entry.
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].lock, StoreLock::Main);
    // The mask is the state before the request, so the main lock itself is not in it.
    EXPECT_EQ(seen()[0].held, mask({ StoreLock::KdaLog }));
    // The note stays right after the violation: nothing is left held.
    EXPECT_EQ(store_locks::held(), 0u);
}

// Walks through the store's calls for their locking alone, which is why results are thrown away.
// The recorder does not stop at a violation, so one check at the end covers the whole walk.
TEST(StoreLocks, the_store_paths_keep_the_order)
{
    RecordedViolations recorded;
    DataStorage store;
    store.identity().bind_local_entity(1'001);
    store.names().register_player(2'001, "Gale");
    // The lambda runs under the kill log's lock and must stay within the tracker: a call back into
    // the store that needs the main lock would be an inversion.
    test::core_of(store).with_kda_log([](KdaTracker& kda) { kda.note_hit(2'001, 900); });
    (void)store.kda().record_death(2'001, 3'001, 1'003, 1'000);
    (void)store.kda().record_death(7'001, 3'001, 1'003, 1'000);
    // The recap is built first and recorded in a second call, so the recording is walked only when
    // a recap came back.
    if (auto recap = store.kda().build_death_recap(KillerInfo { "Gale", std::nullopt, 2'001, 1'003 }, 2'000))
        store.kda().record_own_death(std::move(*recap));
    store.kda().track_other_death(2'001, 10);
    (void)store.kda().kda_since(0);
    (void)store.kda().death_recaps_since(0);
    store.character().update_flight_power({ 9'000, 10'000, 1'001 }, 1'000);
    (void)store.character().flight_power();
    store.character().record_genus({});
    store.character().seed_genus("Gale", {});
    (void)store.character().local_genus();
    store.character().record_skill_levels({});
    store.character().record_specialities({});
    (void)store.character().skills_since(0);
    (void)store.character().own_active_buffs();
    EXPECT_TRUE(seen().empty());
}

using StoreLocksDeathTest = ::testing::Test;

// EXPECT_DEATH runs the statement in a child process and matches its error output, so the abort
// does not end the test run. The DeathTest suffix makes googletest run this suite ahead of the
// others.
TEST_F(StoreLocksDeathTest, a_debug_build_stops_at_an_inversion)
{
    DataStorage store;
    EXPECT_DEATH(test::core_of(store).with_death_recaps([&](DeathRecapStore&) { (void)store.identity().local_name(); }), "combat store lock order broken");
}

#endif

}
}
