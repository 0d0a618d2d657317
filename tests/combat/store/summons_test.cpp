/*
 * Checks how summons are tied to owners and what a tie does to damage and heals already recorded.
 * The store cases start from an empty DataStorage, arrange it with the StoreSetup builder or with
 * earlier calls, run the write under test and then look at the raw state inside store.read. The
 * generation counter is a second witness, showing whether a call counted as a change. Argument
 * order differs between the two linking calls: link_summon takes owner then summon, confirm_summon
 * takes summon then owner.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

// The walk works on a bare owner map, so no store is needed. Ids 0 and those with the top bit set
// end it at once, even when the map holds an entry for them.
TEST(Summons, root_owner_follows_links)
{
    struct Case {
        char const* name;
        std::vector<std::pair<EntityId, EntityId>> links;
        EntityId entity;
        EntityId root;
    };
    std::vector<std::pair<EntityId, EntityId>> long_chain;
    // Builds 101 -> 102 up to 120 -> 121. Sixteen steps from 101 end at 117, four links short of
    // the real end, which shows that the walk is capped.
    for (EntityId i = 1; i <= 20; ++i)
        long_chain.emplace_back(100 + i, 100 + i + 1);
    Case const cases[] = {
        { "no owner", {}, 5, 5 },
        { "chain A -> B -> C", { { 1, 2 }, { 2, 3 } }, 1, 3 },
        { "cycle A -> B -> A", { { 1, 2 }, { 2, 1 } }, 1, 1 },
        { "20 links stop at the 16th owner", long_chain, 101, 117 },
        { "owner 0 is no owner", { { 1, 0 } }, 1, 1 },
        { "entity 0 stays", { { 0, 5 } }, 0, 0 },
        { "negative ids have no owner", { { 0x80000001u, 5 } }, 0x80000001u, 0x80000001u },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HashMap<EntityId, EntityId> owners;
        for (auto [summon, owner] : c.links)
            owners[summon] = owner;
        EXPECT_EQ(combat::root_owner(c.entity, owners), c.root);
    }
}

constexpr EntityId SUMMONS_OWNER = 400;
constexpr EntityId SUMMONS_SUMMON = 500;

// Each refusal case spoils one precondition of an otherwise valid link. The last two rows show
// that known classes must be equal, while the plain link passes with no class set on either side.
TEST(Summons, link_summon_refuses_players_and_owned_owners)
{
    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing; one with a
        // capture would not convert.
        void (*prepare)(test::StoreSetup&);
        bool linked;
    };
    Case const cases[] = {
        { "plain link", [](test::StoreSetup&) {}, true },
        { "summon has a nickname", [](test::StoreSetup& s) { s.name(SUMMONS_SUMMON, "Alda"); }, false },
        { "summon is a player", [](test::StoreSetup& s) { s.player(SUMMONS_SUMMON); }, false },
        { "summon was hit by a player", [](test::StoreSetup& s) { s.player_hit_target(SUMMONS_SUMMON); }, false },
        { "owner is itself a summon", [](test::StoreSetup& s) { s.owner(SUMMONS_OWNER, 300); }, false },
        { "owner is a monster", [](test::StoreSetup& s) { s.mob(SUMMONS_OWNER, 2'000'001); }, false },
        { "classes differ", [](test::StoreSetup& s) { s.class_of(SUMMONS_OWNER, 1).class_of(SUMMONS_SUMMON, 2); }, false },
        { "classes agree", [](test::StoreSetup& s) { s.class_of(SUMMONS_OWNER, 2).class_of(SUMMONS_SUMMON, 2); }, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup setup(store);
        c.prepare(setup);
        store.entities().link_summon(SUMMONS_OWNER, SUMMONS_SUMMON);
        // The owner is compared too, since an entry for the summon alone would not prove that this
        // call made the link.
        bool linked = store.read([](StorageState const& s) { return s.entities.owners.contains(SUMMONS_SUMMON) && s.entities.owners.at(SUMMONS_SUMMON) == SUMMONS_OWNER; });
        EXPECT_EQ(linked, c.linked);
        // Stays 0 even for the accepted links: link_summon does not count as a change, unlike a
        // new link made by confirm_summon.
        EXPECT_EQ(store.generation(), 0u);
    }
}

// Logging and linking are separate: a repeated or loop-closing confirmation is still logged, but
// neither adds a link nor raises the generation.
TEST(Summons, confirm_summon_logs_and_counts_only_new_links)
{
    DataStorage store;
    test::LogCapture log;
    store.entities().confirm_summon(500, 400);
    store.entities().confirm_summon(500, 400);
    store.entities().confirm_summon(400, 500); // would close a loop
    store.entities().confirm_summon(600, 600); // self link
    EXPECT_EQ(log.count_containing("Summon confirmed (5F 00): 500 owned by 400"), 2u);
    EXPECT_EQ(log.count_containing("Summon confirmed (5F 00): 400 owned by 500"), 1u);
    // Four calls, one step: just the first 500 -> 400 link is new.
    EXPECT_EQ(store.generation(), 1u);
    store.read([](StorageState const& s) {
        EXPECT_FALSE(s.entities.owners.contains(400));
        EXPECT_FALSE(s.entities.owners.contains(600));
    });
}

// Damage and heals are stored under the summon's own id while it is linked. A new owner must not
// inherit them, so the rebinding first books them to the owner who held the summon at the time.
TEST(Summons, rebinding_moves_the_share_to_the_previous_owner)
{
    DataStorage store;
    store.entities().confirm_summon(500, 400);
    store.recording().record_damage(test::damage_event({ .attacker = 500, .target = 7001, .skill = 11'050'000, .amount = 40 }));
    store.recording().record_heal(500, 0, 17'010'000, 25, false, 1'000);
    store.entities().confirm_summon(500, 401);
    store.read([](StorageState const& s) {
        // The link now names 401, yet the 40 damage and 25 healing below belong to 400, and no
        // entry is left under 500.
        EXPECT_EQ(s.entities.owners.at(500), 401u);
        auto const& actors = s.targets.records.at(7001).actors;
        EXPECT_FALSE(actors.contains(500));
        EXPECT_EQ(actors.at(400).total, 40);
        EXPECT_EQ(s.targets.heals.at(400).skills.at({ 17'010'000, false }).total, 25);
        EXPECT_FALSE(s.targets.heals.contains(500));
    });
}

// Entity 10 is a registered player and 11 is a player without registration. Unlinking marks both
// as summons, but takes just 11 out of the player set.
TEST(Summons, unlink_keeps_registered_players)
{
    DataStorage store;
    test::StoreSetup(store).player(10).registered_player(10).player(11);
    store.entities().unlink_summon(10);
    store.entities().unlink_summon(11);
    store.read([](StorageState const& s) {
        EXPECT_TRUE(s.entities.player_entities.contains(10));
        EXPECT_FALSE(s.entities.player_entities.contains(11));
        EXPECT_TRUE(s.entities.summon_entities.contains(10));
        EXPECT_TRUE(s.entities.summon_entities.contains(11));
    });
}

// Lookup by name folds no case and trims no spaces; a miss is an empty optional, not id 0.
TEST(Summons, entity_of_name_matches_exact_bytes)
{
    DataStorage store;
    test::StoreSetup(store).name(7, "Alda");
    EXPECT_EQ(store.entities().entity_of_name("Alda"), 7u);
    EXPECT_FALSE(store.entities().entity_of_name("alda").has_value());
    EXPECT_FALSE(store.entities().entity_of_name("Alda ").has_value());
}

// Merges one skill present on both sides and one present on the source side alone, which has to be
// carried over whole.
TEST(Summons, merge_sorts_hit_times_and_saturates)
{
    ActorEntry into;
    into.class_index = NO_CLASS;
    SkillEntry a;
    a.hit_times = { 1, 5 };
    // The copy below keeps this total, so the sum would be 4'000'000'000, past the int32 maximum
    // of 2'147'483'647; it must clamp there instead of wrapping to a negative value.
    a.total = 2'000'000'000;
    a.min = 10;
    a.max = 10;
    a.count = 2;
    into.skills[{ 1, false }] = a;
    ActorEntry from;
    from.class_index = 3;
    SkillEntry b = a;
    // Time 3 lies between 1 and 5, so simply appending the source's times would give 1, 5, 3 and
    // fail.
    b.hit_times = { 3 };
    b.min = 4;
    b.max = 40;
    from.skills[{ 1, false }] = b;
    SkillEntry dot;
    dot.skill = 2;
    dot.is_dot = true;
    dot.count = 1;
    from.skills[{ 2, true }] = dot;
    ActorEntry::merge(into, std::move(from));
    SkillEntry const& merged = into.skills.at({ 1, false });
    EXPECT_EQ(merged.hit_times, (std::vector<std::int64_t> { 1, 3, 5 }));
    EXPECT_EQ(merged.total, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(merged.min, 4);
    EXPECT_EQ(merged.max, 40);
    EXPECT_EQ(merged.count, 4u);
    EXPECT_EQ(into.skills.at({ 2, true }).count, 1u);
    // NO_CLASS gives way to the class known on the source side.
    EXPECT_EQ(into.class_index, 3);
}

}
}
