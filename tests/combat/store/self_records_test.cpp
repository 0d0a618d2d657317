/*
 * Checks how a store keeps combat power, gear score, class and level for the local player, and how
 * local_identity() joins them into one answer. The tests put data in through the identity writers
 * or StoreSetup and read it back through store.read or local_identity(). Combat power has two
 * paths: near a login it is held until a self record says whose it is, otherwise it is recorded at
 * once under the local name. Since the age of a held power decides its fate, the tests pass
 * explicit times and set the replay clock with ScopedReplayTime.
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

namespace ky::combat {
namespace {

using logging::Level;
using test::LogCapture;
using test::StoreSetup;

constexpr EntityId SELF_A = 1001;
constexpr std::int64_t SELF_NOW = 1'700'000'000'000;

void abyss_points_at(DataStorage& store, std::int64_t at)
{
    test::StoreSetup(store).abyss_points(AbyssPointsReport { 100, 2'000, at });
}

void combat_power_at(DataStorage& store, std::int64_t power, std::int64_t at)
{
    store.identity().set_combat_power(power, at);
}

CombatPowerRecord power_record(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return s.identity.combat_power_record; });
}

// The power comes 400 ms after the abyss points, so it waits instead of going to "Old". The self
// record follows 10,000 ms after the power and gives it to "Alda".
TEST(SelfRecords, a_power_at_login_is_held_for_the_self_record)
{
    LogCapture log;
    DataStorage store;
    StoreSetup(store).local_name("Old");
    abyss_points_at(store, SELF_NOW);
    combat_power_at(store, 5'000, SELF_NOW + 400);
    EXPECT_TRUE(log.contains(Level::Info, "Combat power 5000 at login, held for the self record"));
    // No name yet: the value must not reach the record before its owner is known.
    EXPECT_EQ(power_record(store).name, std::nullopt);
    {
        ScopedReplayTime time(SELF_NOW + 10'400);
        EXPECT_TRUE(store.identity().apply_self_record(SELF_A, "Alda"));
    }
    EXPECT_EQ(power_record(store).name, "Alda");
    EXPECT_EQ(power_record(store).value, 5'000);
    // Handing the value over also empties the held slot, so it can't be given out a second time.
    EXPECT_FALSE(store.read([](StorageState const& s) { return s.identity.held_combat_power.has_value(); }));
}

// The self record comes 15,001 ms after the power (18,001 - 3,000), too late to claim it. The
// power therefore stays with "Old", the local name in force before this self record changes it.
TEST(SelfRecords, a_held_power_goes_to_the_local_name_when_the_self_record_comes_late)
{
    DataStorage store;
    StoreSetup(store).local_name("Old");
    test::StoreSetup(store).login_started(SELF_NOW);
    combat_power_at(store, 5'000, SELF_NOW + 3'000);
    ScopedReplayTime time(SELF_NOW + 18'001);
    EXPECT_TRUE(store.identity().apply_self_record(SELF_A, "Alda"));
    EXPECT_EQ(power_record(store).name, "Old");
}

// No self record comes at all. At 10,400 the held power is 10,000 ms old and the recorded 4,000
// still answers; at 20,400 it is 20,000 ms old and its 5,000 takes over.
TEST(SelfRecords, a_held_power_twenty_seconds_old_is_the_local_combat_power)
{
    DataStorage store;
    StoreSetup(store).local_name("Alda").combat_power_record("Alda", 4'000);
    abyss_points_at(store, SELF_NOW);
    combat_power_at(store, 5'000, SELF_NOW + 400);
    {
        ScopedReplayTime time(SELF_NOW + 10'400);
        EXPECT_EQ(store.identity().local_identity().combat_power, 4'000);
    }
    ScopedReplayTime time(SELF_NOW + 20'400);
    EXPECT_EQ(store.identity().local_identity().combat_power, 5'000);
}

// At 501 ms after the abyss points a power is recorded at once. The log line shows a difference
// only against a record of the same name, compared without outer blanks: " Alda" matches "Alda ",
// so 5,200 - 5,000 gives (+200).
TEST(SelfRecords, combat_power_outside_the_login_windows)
{
    struct Case {
        char const* name;
        std::optional<std::string> record_name;
        std::int64_t record_value;
        std::int64_t power;
        std::optional<std::string> line;
    };
    Case const cases[] = {
        { "a change of the same name", " Alda", 5'000, 5'200, "Combat power 5200 (+200)" },
        { "a drop", "Alda", 5'000, 4'900, "Combat power 4900 (-100)" },
        { "the same value", "Alda", 5'000, 5'000, std::nullopt },
        { "another name's record", "Bren", 5'000, 5'000, "Combat power 5000" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DataStorage store;
        StoreSetup(store).local_name("Alda ").combat_power_record(c.record_name, c.record_value);
        abyss_points_at(store, SELF_NOW);
        combat_power_at(store, c.power, SELF_NOW + 501);
        EXPECT_EQ(power_record(store).value, c.power);
        // The record takes the local name as it stands, trailing blank included; trimming belongs
        // to the comparison.
        EXPECT_EQ(power_record(store).name, "Alda ");
        auto const lines = log.messages(Level::Info);
        // The whole list of Info lines is compared, so an unchanged value must log nothing and a
        // held-power line would fail the case too.
        EXPECT_EQ(lines, c.line ? std::vector<std::string> { *c.line } : std::vector<std::string> {});
    }
    // Without a local name the power gets no owner.
    DataStorage nameless;
    combat_power_at(nameless, 5'000, SELF_NOW);
    EXPECT_EQ(power_record(nameless).name, std::nullopt);
}

// An update with NO_CLASS and no level keeps the 6 and 45 known for "Alda". For "Bren" the same
// update must clear both, or one character would inherit the other's class and level.
TEST(SelfRecords, self_record_class_and_level_stay_only_for_the_same_name)
{
    DataStorage store;
    store.identity().update_self_record("Alda", 6, true, 45);
    store.identity().update_self_record("Alda", NO_CLASS, false, 0);
    SelfRecord record = store.read([](StorageState const& s) { return s.identity.self_record; });
    EXPECT_EQ(record.class_index, 6);
    EXPECT_EQ(record.level, 45);
    store.identity().update_self_record("Bren", NO_CLASS, false, 0);
    record = store.read([](StorageState const& s) { return s.identity.self_record; });
    EXPECT_EQ(record.class_index, NO_CLASS);
    EXPECT_EQ(record.level, std::nullopt);
}

TEST(SelfRecords, gear_score_goes_under_the_local_name)
{
    DataStorage store;
    store.identity().set_gear_score(900);
    EXPECT_EQ(store.read([](StorageState const& s) { return s.identity.gear_score_record.name; }), std::nullopt);
    StoreSetup(store).local_name("Alda");
    store.identity().set_gear_score(900);
    EXPECT_EQ(store.identity().local_identity().gear_score, 900);
}

// The gear score is stored under " Alda" and still found for "Alda". Comparing the whole
// LocalIdentity also catches a field that is filled unexpectedly.
TEST(SelfRecords, local_identity_gathers_the_records_of_the_local_name)
{
    ScopedReplayTime time(static_cast<std::uint64_t>(SELF_NOW));
    DataStorage store;
    EXPECT_TRUE(store.identity().apply_self_record(SELF_A, "Alda"));
    store.servers().set_own_server(1003);
    store.identity().update_self_record("Alda", 6, true, 45);
    store.identity().set_gear_score_record(" Alda", 1'200);
    store.identity().set_combat_power_record("Alda", 99'000);
    LocalIdentity expected;
    expected.name = "Alda";
    expected.server = 1003;
    expected.class_index = 6;
    expected.level = 45;
    expected.gear_score = 1'200;
    expected.combat_power = 99'000;
    EXPECT_EQ(store.identity().local_identity(), expected);
}

// With no local name, the class comes from the local entity (2) and not from the self record of
// "Alda" (6), whose level is left out as well. A held power 10,000 ms old is not shown yet; one
// 15,001 ms old is.
TEST(SelfRecords, local_identity_without_a_name)
{
    ScopedReplayTime time(static_cast<std::uint64_t>(SELF_NOW));
    DataStorage store;
    StoreSetup(store).local(SELF_A).class_of(SELF_A, 2).held_combat_power(7'000, SELF_NOW - 10'000);
    store.identity().update_self_record("Alda", 6, true, 45);
    LocalIdentity identity = store.identity().local_identity();
    EXPECT_EQ(identity.class_index, 2);
    EXPECT_EQ(identity.level, std::nullopt);
    EXPECT_EQ(identity.gear_score, std::nullopt);
    EXPECT_EQ(identity.combat_power, std::nullopt);
    StoreSetup(store).held_combat_power(7'000, SELF_NOW - 15'001);
    EXPECT_EQ(store.identity().local_identity().combat_power, 7'000);
}

// Nothing was recorded for "Alda" here, so power, gear score and server come from the party entry
// of that name.
TEST(SelfRecords, local_identity_falls_back_to_the_roster)
{
    DataStorage store;
    RosterEntry entry;
    entry.combat_power = 88'000;
    entry.gear_score = 1'100;
    entry.server = 1012;
    StoreSetup(store).local_name("Alda").party_member("Alda", entry);
    LocalIdentity identity = store.identity().local_identity();
    EXPECT_EQ(identity.combat_power, 88'000);
    EXPECT_EQ(identity.gear_score, 1'100);
    EXPECT_EQ(identity.server, 1012);
}

}
}
