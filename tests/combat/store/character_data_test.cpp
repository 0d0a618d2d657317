// The local character's data in the store: the genus slot, the skills block,
// the flight-power view, the buffs on the local player and a fight's roster.

#include "base/clock.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/character/character_write.h"
#include "combat/store/party/party_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {
namespace {

using character_sheets::Genus;
using character_sheets::Insight;
using character_sheets::SkillLevel;
using character_sheets::Specialities;

constexpr EntityId LOCAL = 6'000;
constexpr std::int64_t CHARACTER_T0 = 1'765'000'000'000;

// Values from this helper differ in nothing but the preset, so comparing genus(1) with genus(7)
// turns on that one field.
Genus genus(std::uint8_t preset)
{
    return Genus { preset, { Insight { 2, 30, 5'000, {} } }, { { 1, 1'001 } } };
}

// A repeat is recognised by value: the second genus(1) neither raises the changes counter nor
// writes another log line, while genus(2) counts as change 2.
TEST(CharacterData, the_same_genus_twice_logs_and_counts_once)
{
    DataStorage store;
    test::StoreSetup(store).local_name("Alda");
    test::LogCapture log;
    store.character().record_genus(genus(1));
    store.character().record_genus(genus(1));
    EXPECT_EQ(test::core_of(store).with_character([](CharacterData const& data) { return data.changes; }), 1u);
    EXPECT_EQ(log.count_containing("INFO data_storage - Genus: 1 insights, preset 1"), 1u);
    store.character().record_genus(genus(2));
    EXPECT_EQ(test::core_of(store).with_character([](CharacterData const& data) { return data.changes; }), 2u);
    EXPECT_EQ(store.character().local_genus(), genus(2));
}

// The name decides, not the order of arrival. The store holds genus(1) under Alda, so a saved
// genus(7) for Alda is ignored, while one saved for Brin replaces it together with its name, even
// though the local player is still Alda.
TEST(CharacterData, a_saved_genus_never_replaces_one_held_for_the_same_character)
{
    struct Case {
        char const* name;
        std::string seeded_for;
        std::pair<std::string, Genus> held;
    };
    Case const cases[] = {
        { "the same character keeps what the game sent", "Alda", { "Alda", genus(1) } },
        { "another character's saved genus replaces it", "Brin", { "Brin", genus(7) } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).local_name("Alda");
        store.character().record_genus(genus(1));
        store.character().seed_genus(c.seeded_for, genus(7));
        EXPECT_EQ(store.character().genus_for_sheet(), c.held);
    }
}

// The two reads follow different rules. The sheet gets the genus with the name it was recorded
// under, untrimmed, or with the current name if it had none. local_genus also needs a current name
// that matches the owner's after trimming, so Brin's genus still reaches the sheet but not a local
// player called Alda.
TEST(CharacterData, the_genus_belongs_to_the_local_player_by_trimmed_name)
{
    struct Case {
        char const* name;
        std::optional<std::string> name_at_record; // the local name when the genus came
        std::optional<std::string> name_now;
        std::optional<std::pair<std::string, Genus>> for_sheet;
        bool local;
    };
    Case const cases[] = {
        { "recorded under the local name", "Alda", "Alda", std::pair { std::string("Alda"), genus(1) }, true },
        { "trailing spaces do not matter", "Alda  ", " Alda", std::pair { std::string("Alda  "), genus(1) }, true },
        { "another character's genus is not the local one", "Brin", "Alda", std::pair { std::string("Brin"), genus(1) }, false },
        { "recorded without a name, owned by the name once known", std::nullopt, "Alda", std::pair { std::string("Alda"), genus(1) }, true },
        { "no name then or now", std::nullopt, std::nullopt, std::nullopt, false },
        { "no local name now", "Alda", std::nullopt, std::pair { std::string("Alda"), genus(1) }, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).local_name(c.name_at_record);
        store.character().record_genus(genus(1));
        // Only the local name changes here. A genus recorded under a name keeps that owner, and
        // one recorded without a name goes to the name set now.
        test::StoreSetup(store).local_name(c.name_now);
        EXPECT_EQ(store.character().genus_for_sheet(), c.for_sheet);
        EXPECT_EQ(store.character().local_genus(), c.local ? std::optional(genus(1)) : std::nullopt);
    }
}

// Levels and specialities arrive separately but share one version number and one owner.
// skills_since(n) gives the whole set if the version is above n, otherwise nothing: two records
// make version 2, so asking from 0 returns both halves and asking from 2 returns none.
TEST(CharacterData, skills_keep_the_other_half_only_for_the_same_character)
{
    std::vector<SkillLevel> const levels { { 11'020'000, 5, 3 } };
    std::vector<Specialities> const chosen { { 12'340'000, { { 1, 12'345'678 } }, 2 } };
    DataStorage store;
    test::StoreSetup(store).local_name("Alda");
    EXPECT_EQ(store.character().skills_since(0), std::nullopt);
    store.character().record_specialities(chosen);
    store.character().record_skill_levels(levels);
    auto const both = store.character().skills_since(0);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (SkillLevels { 2, "Alda", levels, chosen }));
    EXPECT_EQ(store.character().skills_since(2), std::nullopt);
    store.character().record_skill_levels(levels);
    EXPECT_EQ(store.character().skills_since(2), std::nullopt) << "a repeat changes nothing";

    test::StoreSetup(store).local_name("Brin");
    // These are the very levels already held, but they now belong to Brin, so the version still
    // goes from 2 to 3. Keeping the old specialities would mix two characters in one result.
    store.character().record_skill_levels(levels);
    EXPECT_EQ(store.character().skills_since(2), (SkillLevels { 3, "Brin", levels, {} })) << "Alda's specialities are dropped";
    store.character().record_specialities(chosen);
    EXPECT_EQ(store.character().skills_since(3), (SkillLevels { 4, "Brin", levels, chosen }));
}

TEST(CharacterData, flight_power_is_the_local_entrys_with_defaults)
{
    DataStorage store;
    // The update is kept by entity before the local player is known; it shows once LOCAL is bound
    // below, without being sent again.
    store.character().update_flight_power({ 9'000, 10'000, LOCAL }, CHARACTER_T0);
    EXPECT_EQ(store.character().flight_power(), std::nullopt) << "no local entity yet";
    test::StoreSetup(store).local(LOCAL);
    EXPECT_EQ(store.character().flight_power(), (FlightPowerView { 10'000, CHARACTER_T0, 9'000, 4'000, 10'000, false }));
    // An update for the neighbouring entity must not leak into the view, so the maximum stays
    // 10'000 and does not become 11'000.
    store.character().update_flight_power({ std::nullopt, 11'000, LOCAL + 1 }, CHARACTER_T0);
    EXPECT_EQ(store.character().flight_power()->max, 10'000u);
}

// The local entry is the oldest of 41 and is not refreshed, so a store that made room by dropping
// the oldest would lose it.
TEST(CharacterData, the_local_flight_power_entry_survives_a_crowd)
{
    DataStorage store;
    test::StoreSetup(store).local(LOCAL);
    store.character().update_flight_power({ 9'000, std::nullopt, LOCAL }, CHARACTER_T0);
    for (EntityId other = 1; other <= 40; ++other)
        store.character().update_flight_power({ 1'000, std::nullopt, other }, CHARACTER_T0);
    EXPECT_EQ(store.character().flight_power()->current, 9'000u);
}

TEST(CharacterData, own_active_buffs_are_live_timed_buffs_of_the_local_player_once_each)
{
    DataStorage store;
    test::StoreSetup(store).local(LOCAL);
    // The pinned clock makes the result repeatable: buffs of 60'000 ms entered 1'000 ms before it
    // still have 59'000 ms to run.
    ScopedReplayTime now(static_cast<std::uint64_t>(CHARACTER_T0));
    store.buffs().with_tracker([](BuffTracker& tracker) {
        tracker.upsert(CHARACTER_T0 - 1'000, { 60'000, std::nullopt, std::nullopt, LOCAL, 1, 500, 0, 0 });
        tracker.upsert(CHARACTER_T0 - 1'000, { 60'000, std::nullopt, std::nullopt, LOCAL, 2, 500, 0, 0 }); // the same buff twice
        tracker.upsert(CHARACTER_T0 - 1'000, { 60'000, std::nullopt, std::nullopt, LOCAL, 3, 300, 0, 0 });
        tracker.upsert(CHARACTER_T0 - 1'000, { std::nullopt, std::nullopt, std::nullopt, LOCAL, 4, 100, 0, 0 }); // passive
        tracker.upsert(CHARACTER_T0 - 1'000, { 60'000, std::nullopt, std::nullopt, LOCAL + 1, 5, 200, 0, 0 }); // someone else's
    });
    // Ids come back in ascending order, though 500 was entered before 300.
    EXPECT_EQ(store.character().own_active_buffs(), (std::vector<std::uint32_t> { 300, 500 }));
    // Without a local player there is no owner to match, so the list is empty and does not fall
    // back to everyone's buffs.
    test::StoreSetup(store).no_local();
    EXPECT_EQ(store.character().own_active_buffs(), std::vector<std::uint32_t> {});
}

TEST(CharacterData, the_fight_roster_adds_the_current_party_to_the_former_one)
{
    DataStorage store;
    RosterEntry former;
    former.class_index = 3;
    RosterEntry current;
    current.class_index = 5;
    // Brin stands in both lists with different classes, which shows the current party's entry
    // winning: three names, not four, and class 5 for Brin.
    test::StoreSetup(store).former_member("Alda", former).former_member("Brin", former).party_member("Brin", current).party_member("Cora", current);
    auto const roster = store.party().fight_roster();
    ASSERT_EQ(roster.size(), 3u);
    EXPECT_EQ(roster.at("Alda").class_index, 3);
    EXPECT_EQ(roster.at("Brin").class_index, 5);
    EXPECT_EQ(roster.at("Cora").class_index, 5);
    EXPECT_EQ(store.party().party_profiles().size(), 3u);
}

}
}
