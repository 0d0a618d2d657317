/*
 * Sends spawn and ownership messages through a real dispatcher and reads the result back from the
 * store. A small NPC table decides the path a spawn takes: a monster code leaves facts about the
 * entity, a summon code also starts the search for an owner. Each case builds its own fixture and
 * puts the players, names or links it relies on into the store before the message goes out,
 * because the decoders look them up while they run.
 */
#include "capture/messages/spawn_decoders.h"

#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/profiles/profiles_write.h"
#include "combat/store/recording/recording_write.h"
#include "i18n/npc_table.h"
#include "support/identity_records.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ky::capture {
namespace {

using test::Bytes;

constexpr std::int64_t SPAWN_TIME = 1'700'000'000'000;
constexpr std::uint32_t SPAWNED_MOB = 5'000;
constexpr std::uint32_t SUMMON_NPC = 999;

// A table that knows one boss monster and one summon NPC.
std::shared_ptr<const i18n::NpcTable> npc_table()
{
    // The set passed in marks 999 as a summon; its JSON entry gives only a name. Code 5,000 is
    // left out of the set and flagged as a boss, so the two codes take different paths.
    auto table = std::make_shared<i18n::NpcTable>(std::unordered_set<std::int32_t> { SUMMON_NPC });
    EXPECT_TRUE(table->load(R"({"5000": {"name": "Mob", "isBoss": true}, "999": {"name": "Spirit"}})"));
    return table;
}

struct SpawnFixture {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>(), nullptr, {}, npc_table() };

    void send(Bytes const& message) { dispatcher.message(message, MessagePlace::Stream, SPAWN_TIME); }
    // Gives a copy of the owner's id, or nothing when the summon has no link, so no iterator into
    // the store outlives the read.
    std::optional<combat::EntityId> owner_of(combat::EntityId summon) const
    {
        return store->read([&](combat::StorageState const& s) -> std::optional<combat::EntityId> {
            auto found = s.entities.owners.find(summon);
            return found == s.entities.owners.end() ? std::nullopt : std::optional(found->second);
        });
    }
};

// Folded ids lie between 16,384 and 32,767, and ids that differ by a multiple of 16,384 share a
// key: 1,250,951 would land on 22,151 as well. The raw id must stay unknown, or one entity would
// exist under two keys.
TEST(SpawnDecoders, spawn_ids_above_a_million_fold_into_the_store_key_space)
{
    SpawnFixture f;
    test::SummonSpawnFields spawn;
    spawn.entity = 1'234'567;
    spawn.npc_code = SUMMON_NPC;
    f.send(test::summon_spawn_message(spawn, 0x3641));
    // 16,384 + (1,234,567 mod 16,384) = 16,384 + 5,767.
    EXPECT_EQ(f.store->entities().mob_code_of(22'151), SUMMON_NPC);
    EXPECT_FALSE(f.store->entities().mob_code_of(1'234'567).has_value());
}

TEST(SpawnDecoders, a_monster_keeps_its_facts_but_no_owner)
{
    SpawnFixture f;
    // Player 700 is known, so the missing link at the end comes from the monster's code and not
    // from an unknown parent.
    test::StoreSetup(*f.store).player(700);
    test::SummonSpawnFields spawn;
    spawn.npc_code = SPAWNED_MOB;
    // Above 2,147,483,647, so a maximum squeezed through a signed 32-bit number would come back
    // wrong.
    spawn.max_hp = 2'500'000'000;
    spawn.parent_owner = 700;
    f.send(test::summon_spawn_message(spawn));
    EXPECT_EQ(f.store->entities().mob_code_of(70'001), SPAWNED_MOB);
    EXPECT_EQ(f.store->hp().spawn_max_hp_of(70'001), 2'500'000'000);
    EXPECT_TRUE(f.store->read([](combat::StorageState const& s) { return s.entities.bosses.contains(70'001); }));
    EXPECT_FALSE(f.owner_of(70'001).has_value());
}

TEST(SpawnDecoders, summons_find_their_owners_in_the_order_of_the_spawn)
{
    struct Case {
        char const* what;
        test::SummonSpawnFields spawn;
        std::optional<combat::EntityId> owner;
        // The nickname that player 700 has afterwards, whoever the owner is. In the last case the
        // owner is 701, and 700 must stay without a name.
        std::optional<std::string> owner_name;
    };
    auto spawn = [](std::uint8_t kind, std::optional<std::string> name, std::optional<std::uint32_t> parent) {
        test::SummonSpawnFields fields;
        fields.kind = kind;
        fields.name = std::move(name);
        fields.npc_code = SUMMON_NPC;
        fields.parent_owner = parent;
        return fields;
    };
    Case const cases[] = {
        { "a parent record names the owner, the spawn's name becomes its name", spawn(0x5F, "Ember", 700), 700, "Ember" },
        { "a parent record of its own id links nothing", spawn(0x5F, std::nullopt, 70'001), std::nullopt, std::nullopt },
        { "no parent record but kind 5F", spawn(0x1A, std::nullopt, 700), std::nullopt, std::nullopt },
        { "a spawn name that is a known nickname", spawn(0x1A, "Bren", std::nullopt), 701, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SpawnFixture f;
        // Bren has to be known before the spawn, as the last case finds its owner by looking that
        // nickname up.
        test::StoreSetup(*f.store).player(700).name(701, "Bren");
        f.send(test::summon_spawn_message(c.spawn));
        EXPECT_EQ(f.owner_of(70'001), c.owner);
        EXPECT_EQ(f.store->names().nickname_of(700), c.owner_name);
    }
}

// The first half has no link for 500, so the message only names player 401. In the second half 500
// is already a confirmed summon of 400, and the message moves it to 401.
TEST(SpawnDecoders, summon_ownership_links_only_linked_summons_but_always_names_the_owner)
{
    SpawnFixture f;
    test::StoreSetup(*f.store).player(401);
    f.send(test::summon_owner_message(500, 401, "Cato"));
    EXPECT_FALSE(f.owner_of(500).has_value());
    EXPECT_EQ(f.store->names().nickname_of(401), "Cato");

    SpawnFixture g;
    g.store->entities().confirm_summon(500, 400);
    g.send(test::summon_owner_message(500, 401));
    EXPECT_EQ(g.owner_of(500), 401u);
}

TEST(SpawnDecoders, a_former_summons_player_spawn_hands_its_figures_to_its_old_owner)
{
    SpawnFixture f;
    test::Hit hit;
    hit.attacker = 800;
    hit.target = 9'000;
    hit.amount = 1'234;
    // Recorded before the link to 700 is set, so 800 has no owner yet when its damage is filed.
    f.store->recording().record_damage(test::damage_event(hit));
    test::StoreSetup(*f.store).player(700).owner(800, 700);

    f.send(test::player_spawn_message(800, "Dara"));

    EXPECT_EQ(f.store->names().nickname_of(800), "Dara");
    EXPECT_FALSE(f.owner_of(800).has_value());
    f.store->read([](combat::StorageState const& s) {
        auto const& actors = s.targets.records.at(9'000).actors;
        EXPECT_FALSE(actors.contains(800));
        // Ends the lambda before at() could throw on a missing actor. The total of 1,234 must have
        // moved whole from 800 to 700.
        ASSERT_TRUE(actors.contains(700));
        EXPECT_EQ(actors.at(700).total, 1'234);
    });
}

TEST(SpawnDecoders, a_player_spawn_keeps_the_profile_its_tail_describes)
{
    SpawnFixture f;
    test::ProfileTailFields tail;
    tail.server = 1'012;
    tail.level = 50;
    tail.abyss_grade = 3;
    tail.combat_power = 456'789;
    // The name comes from the message itself and the rest of the profile from the tail. Class 6,
    // the legion and the gear score of 2,500 are not set above; they are the defaults of the tail
    // builder.
    f.send(test::player_spawn_message(42, "Eira", test::profile_tail(tail)));
    auto const profile = f.store->profiles().actor_profile_of(42);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "Eira");
    EXPECT_EQ(profile->class_index, 6);
    EXPECT_EQ(profile->server_id, 1'012);
    EXPECT_EQ(profile->legion, "Dawn");
    EXPECT_EQ(profile->level, 50u);
    EXPECT_EQ(profile->gear_score, 2'500u);
    EXPECT_EQ(profile->abyss_grade, 3);
    EXPECT_EQ(profile->combat_power, 456'789u);
    EXPECT_EQ(f.store->names().nickname_of(42), "Eira");
    EXPECT_TRUE(f.store->entities().is_spawned_small_id(42));
}

TEST(SpawnDecoders, player_records_inside_any_message_name_known_entities)
{
    SpawnFixture f;
    // The entity is registered first because a record found in the middle of another message is
    // matched against known entities.
    test::StoreSetup(*f.store).player(4'321);
    // 36, the entity, a few bytes, then 07, the length and the name.
    Bytes const record = test::join({ { 0x36 }, test::varint(4'321), { 0x01, 0x02, 0x07 }, test::name_field("Fenn") });
    f.send(test::message(0x0177, record));
    EXPECT_EQ(f.store->names().nickname_of(4'321), "Fenn");
}

}
}
