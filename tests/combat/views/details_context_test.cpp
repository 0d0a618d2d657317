// The details context over stores set up by hand: who is listed under which
// id, the per-target figures, the per-actor sums, the class vote, the
// supporter mark and the reply text.

#include "base/clock.h"
#include "combat/store/servers/servers_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/views/dps_calculator.h"
#include "support/meter_fixture.h"
#include "support/store_builders.h"
#include "support/supporter_rosters.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace ky::combat {
namespace {

// Each test writes entries into a DataStorage through StoreSetup, has the world's calculator build
// a DetailsContext from it, and compares the targets and actors that come out with figures worked
// out by hand. The world member is the shared state: the table-driven tests put a new store into
// it for each case, so nothing carries over from one case to the next. Within a case the order is
// store, setup, context, since the context shows what had been written by the time it was built.
// The last test also renders the context as JSON and follows the shown target through a meter's
// snapshot and reset.
constexpr EntityId CONTEXT_BOSS = 7001;
constexpr EntityId CONTEXT_ADD = 7002;
constexpr EntityId THIRD = 7003;
// Class indexes, as carried by an ActorEntry. The cases below expect the job name 검성 for 0, 살성 for
// 3 and 호법성 for 7.
constexpr std::uint8_t GLADIATOR = 0;
constexpr std::uint8_t ASSASSIN = 3;
constexpr std::uint8_t CHANTER = 7;
// The class number expected from a skill is the millions part of its code: 11'020'000 gives 11,
// 12'010'000 gives 12 and 18'010'000 gives 18. It is a different numbering from the class indexes
// above, so a chanter is 7 in an entry and 18 in job_id.
constexpr std::uint32_t GLADIATOR_SKILL = 11'020'000;
constexpr std::uint32_t TEMPLAR_SKILL = 12'010'000;
constexpr std::uint32_t CHANTER_SKILL = 18'010'000;

// Without a class_index the entry carries NO_CLASS. An actor that has neither a class nor a name
// is dropped from the result, so a case that leaves the class out must give the actor a name or an
// owner if its damage is to count.
ActorEntry entry(EntityId actor, std::int64_t total, std::uint8_t class_index = NO_CLASS)
{
    ActorEntry made;
    made.actor = actor;
    made.total = total;
    made.class_index = class_index;
    return made;
}

// Damage is signed so that the class vote can be tried with negative totals. The dot flag lets one
// skill code appear as two separate entries of the same actor on the same target.
SkillEntry skill(std::uint32_t code, std::int32_t damage, bool dot = false)
{
    return test::skill_entry({ .skill = code, .dot = dot, .count = 1, .total = damage });
}

class DetailsContextView : public testing::Test {
protected:
    // The calculator is asked for on each call because the tests swap world.store between cases. A
    // shown id of 0 means that no target is shown, and it comes back as current_target_id 0.
    DetailsContext context(EntityId shown = 0) const { return world.calculator().details_context(shown); }
    // The setup writes into the store that world holds at the moment of the call. After
    // world.store has been replaced a new setup is needed, as an earlier one would still be tied
    // to the old store.
    test::StoreSetup setup() { return test::StoreSetup(*world.store); }

    test::MeterWorld world;
};

using Damage = std::map<std::int32_t, std::int64_t>;
using Listed = std::map<std::int32_t, std::pair<std::string, std::string>>; // id -> (nickname, job)

// An ordered map makes the comparison independent of the order in which the target holds its
// damage.
Damage damage_of(TargetSummary const& target) { return Damage(target.actor_damage.begin(), target.actor_damage.end()); }

Listed listed(DetailsContext const& context)
{
    Listed found;
    for (DetailsActorSummary const& actor : context.actors) {
        // Assigning into the map would silently overwrite a second row of the same id, so
        // duplicates are reported here. It has to be an EXPECT: the ASSERT macros return without a
        // value and do not compile in a function that returns one.
        EXPECT_FALSE(found.contains(actor.actor_id)) << "listed twice: " << actor.actor_id;
        found[actor.actor_id] = { actor.nickname, actor.job };
    }
    return found;
}

// Every case puts its damage on one target, and the damage and actor maps are compared whole, so
// an extra id fails a case just as a missing one does.
TEST_F(DetailsContextView, who_is_listed_and_under_which_id)
{
    struct Case {
        char const* name;
        std::function<void(test::StoreSetup&)> store;
        Damage damage; // on CONTEXT_BOSS
        Listed actors;
    };
    Case const cases[] = {
        { "a summon's damage is its owner's, and the summon is not listed",
            [](test::StoreSetup& s) {
                // The summon 9001 has neither a name nor a class, yet its damage is kept because
                // it has an owner: 500 + 60 = 560 under 1001.
                s.name(1001, "Kaelen").owner(9001, 1001).actor_entry(CONTEXT_BOSS, entry(1001, 500, GLADIATOR)).actor_entry(CONTEXT_BOSS, entry(9001, 60));
            },
            { { 1001, 560 } }, { { 1001, { "Kaelen", "검성" } } } },
        { "a summon of a summon counts for the root owner",
            [](test::StoreSetup& s) {
                // Ownership is followed through more than one step, 9002 to 9001 to 1001, which
                // gives 70 + 30 = 100. The summon in the middle deals no damage of its own.
                s.name(1001, "Kaelen").owner(9001, 1001).owner(9002, 9001).actor_entry(CONTEXT_BOSS, entry(9002, 70)).actor_entry(CONTEXT_BOSS, entry(1001, 30, GLADIATOR));
            },
            { { 1001, 100 } }, { { 1001, { "Kaelen", "검성" } } } },
        { "an owner seen only through its summon is listed, with the summon's class",
            [](test::StoreSetup& s) { s.owner(9001, 1001).actor_entry(CONTEXT_BOSS, entry(9001, 60, ASSASSIN)); },
            { { 1001, 60 } }, { { 1001, { "1001", "살성" } } } },
        { "an unnamed chanter beside one named chanter is that chanter",
            [](test::StoreSetup& s) {
                // The merge needs exactly one named actor of the same class on the target. 2002
                // has no name, so its 300 joins the 500 of 1001 and makes 800.
                s.name(1001, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 500, CHANTER)).actor_entry(CONTEXT_BOSS, entry(2002, 300, CHANTER));
            },
            { { 1001, 800 } }, { { 1001, { "Kaelen", "호법성" } } } },
        { "beside two named chanters it stays on its own",
            [](test::StoreSetup& s) {
                // With two named candidates the owner of the 300 cannot be told, so 2002 keeps its
                // own row and its id serves as the nickname.
                s.name(1001, "Kaelen").name(1002, "Lunara");
                s.actor_entry(CONTEXT_BOSS, entry(1001, 500, CHANTER)).actor_entry(CONTEXT_BOSS, entry(1002, 400, CHANTER)).actor_entry(CONTEXT_BOSS, entry(2002, 300, CHANTER));
            },
            { { 1001, 500 }, { 1002, 400 }, { 2002, 300 } },
            { { 1001, { "Kaelen", "호법성" } }, { 1002, { "Lunara", "호법성" } }, { 2002, { "2002", "호법성" } } } },
        { "a named player of another class takes nothing",
            [](test::StoreSetup& s) { s.name(1001, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 500, GLADIATOR)).actor_entry(CONTEXT_BOSS, entry(2002, 300, CHANTER)); },
            { { 1001, 500 }, { 2002, 300 } }, { { 1001, { "Kaelen", "검성" } }, { 2002, { "2002", "호법성" } } } },
        { "an unnamed player entity is never merged",
            [](test::StoreSetup& s) {
                // The player mark on 2002 is the only difference from the merge case above, where
                // the same 500 and 300 became 800. Being known as a player is enough to keep it
                // apart.
                s.name(1001, "Kaelen").player(2002).actor_entry(CONTEXT_BOSS, entry(1001, 500, CHANTER)).actor_entry(CONTEXT_BOSS, entry(2002, 300, CHANTER));
            },
            { { 1001, 500 }, { 2002, 300 } }, { { 1001, { "Kaelen", "호법성" } }, { 2002, { "2002", "호법성" } } } },
        { "neither a class nor a name: gone from the damage and the list",
            [](test::StoreSetup& s) { s.name(1001, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 500)).actor_entry(CONTEXT_BOSS, entry(2003, 200)); },
            { { 1001, 500 } }, { { 1001, { "Kaelen", "" } } } },
        { "two entities of one name share the row of the larger damage",
            [](test::StoreSetup& s) {
                // The damage is added up and the id of the larger share represents the name: 900
                // beats 100, so 1005 gets all 1'000 and 1001 is not listed.
                s.name(1001, "Kaelen").name(1005, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 100, GLADIATOR)).actor_entry(CONTEXT_BOSS, entry(1005, 900, GLADIATOR));
            },
            { { 1005, 1'000 } }, { { 1005, { "Kaelen", "검성" } } } },
        { "the local entity represents its name whatever its damage",
            [](test::StoreSetup& s) {
                // The same names and damage as in the case before, with only the local mark added.
                // The row moves from 1005 to 1001 although 1001 dealt just 100 of the 1'000.
                s.local(1001).name(1001, "Kaelen").name(1005, "Kaelen");
                s.actor_entry(CONTEXT_BOSS, entry(1001, 100, GLADIATOR)).actor_entry(CONTEXT_BOSS, entry(1005, 900, GLADIATOR));
            },
            { { 1001, 1'000 } }, { { 1001, { "Kaelen", "검성" } } } },
        { "work of id 0 or of an id that reads negative belongs to nobody",
            [](test::StoreSetup& s) {
                // Id 0 carries a class here, so it is the id itself and not a lack of class that
                // drops its 40.
                s.name(1001, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 500, GLADIATOR)).actor_entry(CONTEXT_BOSS, entry(0, 40, GLADIATOR));
                // Ids in the result are signed 32-bit numbers, and 0xFFFF'FFFF reads as -1 there.
                // Its 50 is left out, and the total of 1001 stays at 500.
                s.actor_entry(CONTEXT_BOSS, entry(0xFFFF'FFFF, 50, GLADIATOR));
            },
            { { 1001, 500 } }, { { 1001, { "Kaelen", "검성" } } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        world.store = std::make_shared<DataStorage>();
        test::StoreSetup s(*world.store);
        c.store(s);
        DetailsContext made = context();
        // An ASSERT, because targets[0] is read next and would be out of bounds on an empty list.
        // A failure ends the whole test, so the cases after it do not run.
        ASSERT_EQ(made.targets.size(), 1u);
        EXPECT_EQ(damage_of(made.targets[0]), c.damage);
        EXPECT_EQ(listed(made), c.actors);
    }
}

// The list is shared by every target: an actor seen on several is listed once,
// and a merge on one target moves only that target's damage.
TEST_F(DetailsContextView, the_actor_list_spans_every_target)
{
    setup().name(1001, "Kaelen").name(1002, "Lunara");
    // On the boss 1001 is the only named chanter, so the unnamed 2002 is folded into it: 500 + 300
    // = 800.
    setup().actor_entry(CONTEXT_BOSS, entry(1001, 500, CHANTER)).actor_entry(CONTEXT_BOSS, entry(2002, 300, CHANTER));
    // On the add two named chanters dealt damage, so the same 2002 is ambiguous and keeps its 30.
    // The candidates are counted per target, not over the whole store.
    setup().actor_entry(CONTEXT_ADD, entry(1001, 50, CHANTER)).actor_entry(CONTEXT_ADD, entry(1002, 60, CHANTER)).actor_entry(CONTEXT_ADD, entry(2002, 30, CHANTER));
    DetailsContext made = context();
    std::map<std::int32_t, Damage> by_target;
    for (TargetSummary const& target : made.targets)
        by_target[target.target_id] = damage_of(target);
    EXPECT_EQ(by_target, (std::map<std::int32_t, Damage> { { CONTEXT_BOSS, { { 1001, 800 } } }, { CONTEXT_ADD, { { 1001, 50 }, { 1002, 60 }, { 2002, 30 } } } }));
    // The unnamed chanter left the list when it was merged on the boss; on the
    // add, beside two named chanters, it stays in the damage. Whether it is
    // listed again depends on which target came first.
    Listed actors = listed(made);
    // Only the two named actors are checked, and at() throws if one is missing, which fails the
    // test. Comparing the whole list would tie the test to the order of the targets.
    EXPECT_EQ(actors.at(1001), (std::pair<std::string, std::string> { "Kaelen", "호법성" }));
    EXPECT_EQ(actors.at(1002), (std::pair<std::string, std::string> { "Lunara", "호법성" }));
}

TEST_F(DetailsContextView, target_figures)
{
    // The tables are loaded once, ahead of the loop. They belong to the world and not to the
    // store, so they outlast the store being replaced for each case.
    world.load_tables("{}", R"({"2000001": {"name": "Ogre"}, "2000002": {"name": "The \"Boss\""}})");
    struct Case {
        char const* name;
        std::function<void(test::StoreSetup&)> store;
        std::string target_name;
        std::int64_t max_hp;
        // Last hit minus first hit in milliseconds, never below zero. The default span of 1'000 to
        // 3'500 gives 2'500, while 9'000 to 1'000 gives 0 and not -8'000.
        std::int64_t battle_time;
    };
    Case const cases[] = {
        { "a mob code the table knows names the target", [](test::StoreSetup& s) { s.mob(CONTEXT_BOSS, 2'000'001).max_hp(CONTEXT_BOSS, 90'000); }, "Ogre", 90'000, 2'500 },
        { "a name with quotes stays as it is", [](test::StoreSetup& s) { s.mob(CONTEXT_BOSS, 2'000'002); }, "The \"Boss\"", 0, 2'500 },
        { "no mob code, no name; no maximum, HP 0", [](test::StoreSetup&) {}, "", 0, 2'500 },
        { "a mob code the table does not know", [](test::StoreSetup& s) { s.mob(CONTEXT_BOSS, 2'999'999); }, "", 0, 2'500 },
        { "first and last hit in one millisecond", [](test::StoreSetup& s) { s.target_span(CONTEXT_BOSS, 1'000, 1'000); }, "", 0, 0 },
        { "a last hit before the first counts as no time", [](test::StoreSetup& s) { s.target_span(CONTEXT_BOSS, 9'000, 1'000); }, "", 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        world.store = std::make_shared<DataStorage>();
        test::StoreSetup s(*world.store);
        s.name(1001, "Kaelen").target_span(CONTEXT_BOSS, 1'000, 3'500).actor_entry(CONTEXT_BOSS, entry(1001, 700, GLADIATOR));
        s.actor_entry(CONTEXT_BOSS, entry(1002, 300, GLADIATOR)); // unnamed, merged into Kaelen
        // The case runs after the defaults so that its own target_span replaces the span of 1'000
        // to 3'500. Run earlier, it would be overwritten and the two zero-time cases would see
        // 2'500.
        c.store(s);
        DetailsContext made = context();
        ASSERT_EQ(made.targets.size(), 1u);
        TargetSummary const& target = made.targets[0];
        EXPECT_EQ(target.target_id, static_cast<std::int32_t>(CONTEXT_BOSS));
        EXPECT_EQ(target.target_name, c.target_name);
        EXPECT_EQ(target.max_hp, c.max_hp);
        EXPECT_EQ(target.battle_time, c.battle_time);
        // The time of the last hit is passed on as stored, even where the span is reversed: in the
        // last case it is 1'000 although the first hit is at 9'000.
        EXPECT_EQ(target.last_damage_time, world.store->targets().target_info(CONTEXT_BOSS)->last_ms);
        // The record's total, whoever dealt it.
        EXPECT_EQ(target.total_damage, 1'000);
        EXPECT_EQ(damage_of(target), (Damage { { 1001, 1'000 } }));
    }
}

TEST_F(DetailsContextView, actor_figures_are_summed_over_every_target_under_the_actors_own_id)
{
    // Builds an entry with a fixed damage of 100 and the gladiator class, so that the actor is
    // listed and only the healing and received figures vary.
    auto hurt = [](EntityId actor, std::int64_t heal, std::int64_t regen, std::int64_t received, std::uint32_t hits, ReceivedHitCounts counts) {
        ActorEntry made = entry(actor, 100, GLADIATOR);
        made.heal_given = heal;
        made.regen_total = regen;
        made.received_total = received;
        made.received_count = hits;
        made.received = counts;
        return made;
    };
    // 9001 is a summon of 1001, so its damage goes to 1001. Its healing and received figures must
    // not, which is why they are set far above those of 1001: a mix-up would show in every sum.
    setup().name(1001, "Kaelen").name(1002, "Lunara").owner(9001, 1001);
    setup()
        .actor_entry(CONTEXT_BOSS, hurt(1001, 10, 1, 1'000, 3, { 1, 0, 1, 0, 0 }))
        .actor_entry(CONTEXT_ADD, hurt(1001, 20, 2, 2'000, 4, { 0, 1, 1, 1, 0 }))
        .actor_entry(THIRD, hurt(1001, 30, 3, 3'000, 5, { 2, 2, 0, 0, 1 }))
        // The summon's own figures are not its owner's.
        .actor_entry(THIRD, hurt(9001, 500, 500, 500, 50, { 9, 9, 9, 9, 9 }))
        .actor_entry(CONTEXT_BOSS, entry(1002, 100, GLADIATOR));
    DetailsContext made = context();
    // Two rows, for 1001 and 1002. The summon has no row of its own, so its healing and received
    // figures appear nowhere in the list.
    ASSERT_EQ(made.actors.size(), 2u);
    for (DetailsActorSummary const& actor : made.actors) {
        SCOPED_TRACE(actor.nickname);
        bool const kaelen = actor.actor_id == 1001;
        // The sums for 1001 run over three targets: healing 10 + 20 + 30 = 60, regen 1 + 2 + 3 =
        // 6, received 1'000 + 2'000 + 3'000 = 6'000 and hits 3 + 4 + 5 = 12. The received counts
        // add up position by position, the first being 1 + 0 + 2 = 3.
        EXPECT_EQ(actor.party_heal, kaelen ? 60 : 0);
        EXPECT_EQ(actor.regen, kaelen ? 6 : 0);
        EXPECT_EQ(actor.damage_received, kaelen ? 6'000 : 0);
        EXPECT_EQ(actor.hits_received, kaelen ? 12 : 0);
        // Present even for an actor that received nothing.
        EXPECT_EQ(actor.received, kaelen ? ReceivedHits({ 3, 3, 2, 1, 1 }) : ReceivedHits());
        // What the roster and the rank pools would give is not this view's.
        EXPECT_EQ(actor.dbid, 0u);
        EXPECT_EQ(actor.server_id, 0u);
        EXPECT_EQ(actor.level, 0);
        EXPECT_EQ(actor.gear_score, 0);
        EXPECT_EQ(actor.combat_power, 0);
        // The four parse values are unset here, and the reply text at the end of the file has no
        // keys for them.
        EXPECT_FALSE(actor.parse || actor.parse_now || actor.parse_cp || actor.parse_cp_now);
    }
}

// Each skill entry votes for the class of its code with its damage as the weight, but at least 1.
// The weights are summed over all targets, the heaviest class wins, and a tie goes to the lower
// class number.
TEST_F(DetailsContextView, the_class_number_is_voted_by_skill_damage)
{
    struct Case {
        char const* name;
        // The id in each pair is the target the entry is written on; the actor is 1001 throughout.
        std::vector<std::pair<EntityId, SkillEntry>> skills; // on CONTEXT_BOSS, CONTEXT_ADD alternately
        std::int32_t job_id;
    };
    // Worked weights: -500 and 0 both count as 1, a tie that goes to 11. Two entries of -5 count 1
    // + 1 = 2 against 1, so 12 wins. 400 + 400 = 800 beats 600 for 12. Code 1'000'123 belongs to
    // no class and casts no vote, so its 900 does not outweigh the chanter's 10.
    Case const cases[] = {
        { "equal gladiator and templar weights: the lower code", { { CONTEXT_BOSS, skill(GLADIATOR_SKILL, 500) }, { CONTEXT_ADD, skill(TEMPLAR_SKILL, 500) } }, 11 },
        { "negative damage still weighs 1, as 0 does", { { CONTEXT_BOSS, skill(TEMPLAR_SKILL, -500) }, { CONTEXT_ADD, skill(GLADIATOR_SKILL, 0) } }, 11 },
        { "two light templar entries outweigh one empty gladiator entry",
            { { CONTEXT_BOSS, skill(TEMPLAR_SKILL, -5) }, { CONTEXT_BOSS, skill(TEMPLAR_SKILL, -5, true) }, { CONTEXT_ADD, skill(GLADIATOR_SKILL, 0) } }, 12 },
        { "the damage of every target adds up",
            { { CONTEXT_BOSS, skill(GLADIATOR_SKILL, 600) }, { CONTEXT_ADD, skill(TEMPLAR_SKILL, 400) }, { THIRD, skill(TEMPLAR_SKILL, 400) } }, 12 },
        { "no skill of a class: 0", { { CONTEXT_BOSS, skill(1'000'123, 900) } }, 0 },
        { "a chanter", { { CONTEXT_BOSS, skill(CHANTER_SKILL, 10) }, { CONTEXT_ADD, skill(1'000'123, 900) } }, 18 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        world.store = std::make_shared<DataStorage>();
        test::StoreSetup s(*world.store);
        // The summon and the second player each get 100'000 of chanter damage below, more than any
        // case gives 1001. If either were counted for 1001, the cases that expect 11, 12 or 0
        // would come out as 18.
        s.name(1001, "Kaelen").name(1002, "Lunara").owner(9001, 1001);
        // Inside this loop entry is the skill entry of the pair and hides the helper function of
        // the same name.
        for (auto const& [target, entry] : c.skills)
            s.skill_entry(target, 1001, entry);
        // A summon's skills vote for the summon's own id, never for its owner.
        s.skill_entry(CONTEXT_BOSS, 9001, skill(CHANTER_SKILL, 100'000));
        // Another actor's skills are its own.
        s.skill_entry(CONTEXT_BOSS, 1002, skill(CHANTER_SKILL, 100'000));
        DetailsContext made = context();
        // The checks sit inside a loop over the actors and would pass unnoticed if 1001 were not
        // listed at all, so its presence is recorded and checked separately.
        bool found = false;
        for (DetailsActorSummary const& actor : made.actors) {
            if (actor.actor_id == 1001) {
                found = true;
                EXPECT_EQ(actor.job_id, c.job_id);
            }
            if (actor.actor_id == 1002)
                EXPECT_EQ(actor.job_id, 18);
        }
        EXPECT_TRUE(found);
    }
}

// A roster by name needs both the name and the server to match, and Kaelen matches the roster's
// kaelen in spite of the capital. The server comes from the account id's top bits first, then from
// the one remembered for the name, then from the player's own. A roster by Dbid compares the
// account id and needs no server.
TEST_F(DetailsContextView, supporters_are_matched_by_name_account_and_server)
{
    using supporters::RosterKind;
    struct Case {
        char const* name;
        supporters::SupporterRoster roster;
        // Takes the store itself and not a StoreSetup, since the cases reach the server records
        // directly.
        std::function<void(DataStorage&)> store;
        bool supporter;
    };
    Case const cases[] = {
        { "an empty roster marks nobody", {}, [](DataStorage&) {}, false },
        { "by name, on the server remembered for it", test::supporter_roster(RosterKind::NameAndServer, { { .name = "kaelen", .server = 1'003 } }),
            [](DataStorage& s) { s.servers().remember_server("Kaelen", 1'003, true); }, true },
        { "by name, on another server", test::supporter_roster(RosterKind::NameAndServer, { { .name = "kaelen", .server = 1'003 } }),
            [](DataStorage& s) { s.servers().remember_server("Kaelen", 2'012, true); }, false },
        { "by name, on the player's own server when the name has none",
            test::supporter_roster(RosterKind::NameAndServer, { { .name = "kaelen", .server = 1'003 } }),
            [](DataStorage& s) { s.servers().set_own_server(1'003); }, true },
        { "by name, on the server in the top bits of the account id, over the remembered one",
            test::supporter_roster(RosterKind::NameAndServer, { { .name = "kaelen", .server = 7 } }),
            [](DataStorage& s) {
                // The remembered server 1'003 is there to lose: the roster lists kaelen on server
                // 7, so the mark appears only if the account id takes precedence.
                s.servers().remember_server("Kaelen", 1'003, true);
                // The server sits above bit 48, so shifting 7 up by 48 and adding 77 in the low
                // bits makes an account id that reads as server 7.
                test::StoreSetup(s).party_member("Kaelen", RosterEntry { .account_id = (std::uint64_t { 7 } << 48) | 77 });
            },
            true },
        { "by the account id of the roster entry under the name", test::supporter_roster(RosterKind::Dbid, { { .dbid = 77 } }),
            [](DataStorage& s) { test::StoreSetup(s).party_member("Kaelen", RosterEntry { .account_id = 77 }); }, true },
        { "another account", test::supporter_roster(RosterKind::Dbid, { { .dbid = 78 } }),
            [](DataStorage& s) { test::StoreSetup(s).party_member("Kaelen", RosterEntry { .account_id = 77 }); }, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        world.store = std::make_shared<DataStorage>();
        setup().name(1001, "Kaelen").actor_entry(CONTEXT_BOSS, entry(1001, 100, GLADIATOR));
        // The roster is held by the store, so it has to be handed over again for each new store.
        setup().supporters(std::make_shared<supporters::SupporterRoster const>(c.roster));
        c.store(*world.store);
        DetailsContext made = context();
        ASSERT_EQ(made.actors.size(), 1u);
        EXPECT_EQ(made.actors[0].is_supporter, c.supporter);
    }
}

TEST_F(DetailsContextView, the_reply_text)
{
    // Nothing held, nothing published.
    EXPECT_EQ(ky::json::to_text(context()), R"({"currentTargetId":0,"targets":[],"actors":[]})");

    // The time is set 1'000 ms after the only hit written below, so the meter's snapshot later in
    // the test does not depend on the real clock.
    ky::ScopedReplayTime now(1'760'000'001'000);
    // The quotes in the name show that the JSON writer escapes them; the context itself keeps the
    // name as it is.
    world.load_tables("{}", R"({"2000002": {"name": "The \"Boss\""}})");
    // The first and last hit coincide, so battleTime is 0. Actor 7 has no name and is shown as
    // "7".
    setup().mob(CONTEXT_BOSS, 2'000'002).target_span(CONTEXT_BOSS, 1'760'000'000'000, 1'760'000'000'000).actor_entry(CONTEXT_BOSS, entry(7, 1'500, GLADIATOR));
    // The whole text is compared, so the order of the keys counts as well as their values. The job
    // name comes from the entry's class index while jobId is voted by skills, and with no skill
    // entry it stays 0 beside a filled job.
    EXPECT_EQ(ky::json::to_text(context()),
        R"({"currentTargetId":0,"targets":[{"targetId":7001,"targetName":"The \"Boss\"","maxHp":0,"battleTime":0,)"
        R"("lastDamageTime":1760000000000,"totalDamage":1500,"actorDamage":{"7":1500}}],)"
        R"("actors":[{"actorId":7,"nickname":"7","job":"검성","jobId":0,"partyHeal":0,"regen":0,"damageReceived":0,"hitsReceived":0,)"
        R"("received":{"shieldBlock":0,"perfectBlock":0,"parry":0,"perfectParry":0,"ironWall":0},"dbid":0,"serverId":0,)"
        R"("isSupporter":false,"level":0,"gearScore":0,"combatPower":0}]})");

    // The meter's snapshot shows its target and the context names it; the
    // meter forgetting its fight takes it back before the next snapshot.
    DpsCalculator meter = world.calculator();
    meter.set_target_mode("mostDamage");
    (void)meter.snapshot(); // only the shown target matters here
    // The id of the shown target is read from the meter and handed to the context as an argument.
    // The boss is the only target with damage, so the mostDamage mode can pick no other.
    EXPECT_EQ(context(meter.shown_target()->get()).current_target_id, static_cast<std::int32_t>(CONTEXT_BOSS));
    // The shown target is read again after this without a new snapshot, so forget_fight itself has
    // to reset it to 0.
    meter.forget_fight();
    EXPECT_EQ(context(meter.shown_target()->get()).current_target_id, 0);
}

}
}
