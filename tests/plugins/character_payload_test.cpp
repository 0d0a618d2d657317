/*
 * Checks the JSON object written for a character: which keys it has, how each value is shaped and
 * when a value becomes null. full_facts() supplies a complete set of facts whose names and
 * entities agree, and the table tests change one or two members of a fresh copy before calling
 * character_json, so a failure points at those members. The last test starts from a DataStorage
 * instead, which also covers the step from the store to the facts.
 */
#include "plugins/delivery/character_payload.h"

#include "combat/store/data_storage.h"
#include "combat/store/identity_write.h"
#include "combat/store/progress_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using nlohmann::json;

// A character whose counters were recorded for it: every key has a value.
CharacterFacts full_facts()
{
    CharacterFacts facts;
    facts.identity = { .combat_power = 190'300, .name = "Alda", .level = 45, .gear_score = 2'760, .server = 2013, .class_index = 5 };
    combat::ProgressView& p = facts.progress;
    // The owner has a space before the name and an ideographic space after it, while the identity
    // has the plain name. The counters still count as Alda's, so each test built on these facts
    // also relies on the trimming in same_character.
    p.progress_owner = " Alda\u3000";
    p.kinah_today = 12'000;
    p.abyss_points = combat::AbyssPointsView { .points = 1'300, .limit = 5'000 };
    p.odyle_energy = combat::OdyleEnergy { .basic = 80, .charged = 20 };
    // The keys 3 and 10,000,001 become JSON texts, and as texts "10000001" sorts before "3". The
    // expected dump depends on that.
    p.content_counts = { { 3, { 1, 2 } }, { 10'000'001, { 0, 4 } } };
    // Both entries have a reset time, but only the active one writes it: entry 7 gives
    // [2,1760100000000] and entry 8 gives [0,null].
    p.shop_limits = { { .entry = 7, .bought = 2, .active = true, .resets_at = 1'760'100'000'000 },
        { .entry = 8, .bought = 0, .active = false, .resets_at = 1'750'000'000'000 } };
    p.craft_counts = { { 42, 3 } };
    p.content_times = { { 5, { .time = 3'600'000, .recorded_at = 1'760'000'000'000 } } };
    p.content_added = { { 5, 600'000 } };
    // Places 2, 15 and 3 come out as "server", "warehouse" and "bag". The count of 9,000,000,000
    // does not fit in 32 bits, so a narrowed count would show in the dump.
    p.inventory = std::map<std::uint32_t, combat::ItemStack> {
        { 1, { .slot = 1, .item = 100, .count = 3, .place = 2, .expires = std::nullopt } },
        { 2, { .slot = 2, .item = 101, .count = 1, .place = 15, .expires = 1'770'000'000'000 } },
        { 3, { .slot = 3, .item = 102, .count = 9'000'000'000, .place = 3, .expires = std::nullopt } },
    };
    // Stat 215 at 430 is written as a cooldown reduction of 4.3. The sheet's entity has to equal
    // local_entity below, or the value would be null.
    facts.stats = combat::StatBaseline { .entity = 1001, .stats = { { 215, 430 } }, .complete = true };
    facts.local_entity = 1001;
    facts.membership_end = 1'780'000'000'000;
    return facts;
}

TEST(CharacterPayload, a_known_character_fills_every_key_in_byte_order)
{
    // Comparing the whole text catches a missing or extra key, a changed order and a changed
    // number format at once.
    EXPECT_EQ(character_json(full_facts(), true).dump(),
        R"({"abyssPoints":[1300,5000],"class":"치유성","combatPower":190300,"contentAdded":{"5":600000},)"
        R"("contentCounts":{"10000001":[0,4],"3":[1,2]},"contentTimes":{"5":[3600000,1760000000000]},)"
        R"("cooldownReduction":4.3,"crafts":{"42":3},"gearScore":2760,)"
        R"("inventory":[{"count":3,"expires":null,"item":100,"place":"server"},)"
        R"({"count":1,"expires":1770000000000,"item":101,"place":"warehouse"},)"
        R"({"count":9000000000,"expires":null,"item":102,"place":"bag"}],)"
        R"("kinahToday":12000,"level":45,"membershipEnds":1780000000000,"name":"Alda",)"
        R"("odyleEnergy":{"basic":80,"charged":20},"serverId":2013,"shopLimits":{"7":[2,1760100000000],"8":[0,null]}})");
}

TEST(CharacterPayload, the_inventory_key_is_left_out_for_a_plugin_without_it)
{
    json const with = character_json(full_facts(), true);
    json const without = character_json(full_facts(), false);
    EXPECT_FALSE(without.contains("inventory"));
    // One less than the 17 keys of the full object: the key is absent, not present with null.
    EXPECT_EQ(without.size(), 16u);
    json expected = with;
    expected.erase("inventory");
    EXPECT_EQ(without, expected);
}

TEST(CharacterPayload, counters_of_another_character_or_empty_ones_are_null)
{
    // These nine keys need counters that belong to this character. The other eight come from the
    // identity, the stats or the membership and do not depend on the owner's name.
    char const* const held_back[] = { "abyssPoints", "contentAdded", "contentCounts", "contentTimes", "crafts", "inventory",
        "kinahToday", "odyleEnergy", "shopLimits" };
    struct Case {
        char const* name;
        std::optional<std::string> identity_name;
        std::optional<std::string> counters_name;
    };
    Case const cases[] = {
        { "another character", "Alda", "Gale" },
        { "names that differ in case", "Alda", "alda" },
        { "no counters' name", "Alda", std::nullopt },
        { "no identity name", std::nullopt, "Alda" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterFacts facts = full_facts();
        facts.identity.name = c.identity_name;
        facts.progress.progress_owner = c.counters_name;
        json const out = character_json(facts, true);
        // Held back means null, not removed, so the count stays at 17. Stopping here also keeps
        // at() below from throwing on a missing key.
        ASSERT_EQ(out.size(), 17u);
        for (char const* key : held_back)
            EXPECT_TRUE(out.at(key).is_null()) << key;
        EXPECT_EQ(out.at("combatPower"), 190'300);
        EXPECT_EQ(out.at("class"), "치유성");
        EXPECT_EQ(out.at("membershipEnds"), 1'780'000'000'000);
    }

    CharacterFacts empty = full_facts();
    // The owner matches here, so a null can only come from the counter being empty. Replacing the
    // whole view also drops the inventory, which is why it is set again next.
    empty.progress = { .progress_owner = "Alda" };
    empty.progress.inventory = std::map<std::uint32_t, combat::ItemStack> {};
    json const out = character_json(empty, true);
    for (char const* key : { "contentAdded", "contentCounts", "contentTimes", "crafts", "shopLimits", "odyleEnergy", "kinahToday" })
        EXPECT_TRUE(out.at(key).is_null()) << key;
    // An inventory that is known and holds nothing is an empty array; null is kept for one that is
    // not known.
    EXPECT_EQ(out.at("inventory"), json::array());
}

TEST(CharacterPayload, cooldown_reduction_needs_the_local_entitys_sheet)
{
    struct Case {
        char const* name;
        std::optional<combat::StatBaseline> stats;
        std::optional<std::int64_t> local_entity;
        json expected;
    };
    // Stat 385 counts against the reduction: 120 gives -1.2. The value 0xFFFFFF9C is read as a
    // signed 32-bit number, -100, and gives -1.0. A sheet of another entity, an unknown local
    // entity or a sheet without stats gives null, not 0.
    Case const cases[] = {
        { "only the increase", combat::StatBaseline { .entity = 7, .stats = { { 385, 120 } } }, 7, -1.2 },
        { "a negative decrease as sent", combat::StatBaseline { .entity = 7, .stats = { { 215, 0xFFFF'FF9Cu } } }, 7, -1.0 },
        { "another entity's sheet", combat::StatBaseline { .entity = 8, .stats = { { 215, 430 } } }, 7, nullptr },
        { "no local entity", combat::StatBaseline { .entity = 7, .stats = { { 215, 430 } } }, std::nullopt, nullptr },
        { "an empty sheet", combat::StatBaseline { .entity = 7, .stats = {} }, 7, nullptr },
        { "no stats at all", std::nullopt, 7, nullptr },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterFacts facts = full_facts();
        facts.stats = c.stats;
        facts.local_entity = c.local_entity;
        EXPECT_EQ(character_json(facts, true).at("cooldownReduction"), c.expected);
    }
}

TEST(CharacterPayload, class_names_are_the_games_own_and_null_past_the_table)
{
    struct Case {
        std::uint8_t index;
        json expected;
    };
    // Index 8 is the last with a name and 9 the first without; 255 is the largest the type can
    // hold.
    Case const cases[] = { { 0, "검성" }, { 8, "권성" }, { 9, nullptr }, { 255, nullptr } };
    for (Case const& c : cases) {
        CharacterFacts facts = full_facts();
        facts.identity.class_index = c.index;
        EXPECT_EQ(character_json(facts, true).at("class"), c.expected) << int(c.index);
    }
}

TEST(CharacterPayload, same_character_strips_white_space_and_keeps_case)
{
    EXPECT_TRUE(same_character("Alda", "\tAlda \u00A0"));
    EXPECT_FALSE(same_character("Alda", "ALDA"));
    // Two unknown names are not the same character, so counters without an owner are never given
    // to a character without a name.
    EXPECT_FALSE(same_character(std::nullopt, std::nullopt));
    EXPECT_FALSE(same_character("", std::nullopt));
}

TEST(CharacterPayload, a_store_the_game_told_nothing_gives_nulls_and_a_server_number)
{
    combat::DataStorage store;
    json const out = character_json(character_facts(store), true);
    ASSERT_EQ(out.size(), 17u);
    for (auto const& [key, value] : out.items()) {
        // The server number is the one value with a default of 0; a reader of the JSON can't tell
        // it from null by the other keys' rule.
        if (key == "serverId")
            EXPECT_EQ(value, 0) << key;
        else
            EXPECT_TRUE(value.is_null()) << key;
    }

    test::StoreSetup(store).local(1001).local_name("Alda");
    // An end of 0 that was told must stay 0 and not turn into null, which stands for never told.
    store.progress().set_membership_end(0);
    json const told = character_json(character_facts(store), true);
    EXPECT_EQ(told.at("name"), "Alda");
    EXPECT_EQ(told.at("membershipEnds"), 0);
}

}
}
