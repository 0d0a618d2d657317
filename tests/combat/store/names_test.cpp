/*
 * Pins which name an entity keeps and what happens to its recorded data when a name passes to
 * another entity. Names arrive by registration, from the roster, by hand, as pending names or by
 * inference from classes and skills, and most tests set up a store, apply such a call and read the
 * state back. A name has one holder at a time: taking it from a registered player moves that
 * player's data along, while a plain name taken from an unregistered holder drops the data. After
 * either, a target's total must still equal the sum of its actors. The last test covers the masked
 * forms of names.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names.h"
#include "combat/store/names/names_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::combat {
namespace {

using logging::Level;
using test::Hit;
using test::LogCapture;
using test::record_hit;
using test::StoreSetup;

constexpr EntityId ALDA = 1001;
constexpr EntityId BREN = 1002;
constexpr EntityId CATO = 1003;
constexpr EntityId NAMED_MOB = 7001;
constexpr EntityId NAMED_MOB2 = 7002;

// Three Hangul syllables: 9 bytes.
std::string const CJK9 = "\xEA\xB2\x80\xEC\x84\xB1\xEC\x9E\x90";
// One Hangul syllable: 3 bytes.
std::string const CJK3 = "\xEA\xB2\x80";

// Calls set_nickname on the state directly, so a test can choose the weight itself instead of
// getting the one that a names() operation implies.
void set(DataStorage& store, EntityId entity, std::string const& name, NameWeight weight)
{
    test::write_state(store, [&](StorageState& s) { set_nickname(s, entity, name, weight); });
}

// The sum of every target's actors equals its total.
void expect_totals_add_up(DataStorage const& store)
{
    store.read([](StorageState const& s) {
        for (auto const& [target, record] : s.targets.records) {
            std::int64_t sum = 0;
            for (auto const& [actor, entry] : record.actors)
                sum += entry.total;
            EXPECT_EQ(sum, record.total) << "target " << target;
        }
    });
}

TEST(Names, nickname_replacement_follows_cjk_and_length)
{
    struct Case {
        char const* name;
        std::string old_name;
        std::string name_given;
        NameWeight weight;
        std::string kept;
    };
    // Length is counted in bytes, so three Hangul syllables weigh 9. A plain name replaces another
    // when it is at least as long: 6 bytes lose against CJK9 and 9 bytes win. A name with a CJK
    // letter replaces even a longer one, and a forced name ignores both rules.
    Case const cases[] = {
        { "3 bytes do not replace 6", "Abcdef", "Abc", NameWeight::Plain, "Abcdef" },
        { "7 bytes replace 6", "Abcdef", "Abcdefg", NameWeight::Plain, "Abcdefg" },
        { "6 bytes replace 5", "Abcde", "Ghijkl", NameWeight::Plain, "Ghijkl" },
        { "5 bytes do not replace 6", "Abcdef", "Ghijk", NameWeight::Plain, "Abcdef" },
        { "equal length replaces", "Abcd", "Wxyz", NameWeight::Plain, "Wxyz" },
        { "6 plain bytes keep a 9-byte CJK name", CJK9, "Abcdef", NameWeight::Plain, CJK9 },
        { "9 plain bytes replace a 9-byte CJK name", CJK9, "Abcdefghi", NameWeight::Plain, "Abcdefghi" },
        { "one CJK letter replaces a longer CJK name", CJK9, CJK3, NameWeight::Plain, CJK3 },
        { "one CJK letter replaces a long plain name", "Abcdefghij", CJK3, NameWeight::Plain, CJK3 },
        { "forced replaces anything", CJK9, "Ab", NameWeight::Forced, "Ab" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        set(store, ALDA, c.old_name, NameWeight::Plain);
        set(store, ALDA, c.name_given, c.weight);
        EXPECT_EQ(store.names().nickname_of(ALDA), c.kept);
        // The first name raises the generation to 1, and only a real replacement raises it to 2. A
        // refused name must leave it alone, or readers would take the names for changed.
        EXPECT_EQ(test::names_generation(store), c.kept == c.old_name ? 1u : 2u);
    }
}

TEST(Names, refusals_and_forced_names_are_logged)
{
    LogCapture log;
    DataStorage store;
    set(store, ALDA, "Abcdef", NameWeight::Plain);
    set(store, ALDA, "Abc", NameWeight::Plain);
    set(store, ALDA, CJK9, NameWeight::Plain);
    set(store, ALDA, "Abcdef", NameWeight::Plain);
    set(store, ALDA, "Zed", NameWeight::Forced);
    EXPECT_TRUE(log.contains(Level::Debug, "Nickname: keeping 'Abcdef' for 1001, rejecting shorter 'Abc'"));
    EXPECT_TRUE(log.contains(Level::Debug, "Nickname: keeping CJK '" + CJK9 + "' for 1001, rejecting ASCII 'Abcdef'"));
    EXPECT_TRUE(log.contains(Level::Trace, "Nickname: replacing '" + CJK9 + "' with 'Zed' for 1001 (forced)"));
}

TEST(Names, the_same_name_again_changes_nothing_but_binds_the_local_player)
{
    DataStorage store;
    // The local name carries spaces on purpose: it must still match the nickname Alda. Names
    // placed by StoreSetup do not raise the generation, so the 0 below shows that the repeated
    // name did not either.
    StoreSetup(store).name(ALDA, "Alda").local_name(" Alda ");
    set(store, ALDA, "Alda", NameWeight::Plain);
    EXPECT_EQ(test::names_generation(store), 0u);
    EXPECT_EQ(store.identity().local_entity(), ALDA);
}

TEST(Names, a_forced_name_moves_a_registered_holders_data)
{
    DataStorage store;
    // Bren is registered and holds the name Alda, and owns summon 5001. Being registered is what
    // makes the data move instead of being dropped.
    StoreSetup(store).player(BREN).registered_player(BREN).name(BREN, "Alda").owner(5001, BREN);
    record_hit(store, { .attacker = BREN, .target = NAMED_MOB, .amount = 300 });
    record_hit(store, { .attacker = ALDA, .target = NAMED_MOB, .amount = 50 });
    store.recording().record_heal(BREN, 0, 17'010'000, 40, false, 1'000);

    // Registration forces the name, so the entity ALDA takes it from BREN, together with
    // everything recorded for BREN.
    store.names().register_player(ALDA, "Alda");

    EXPECT_EQ(store.names().nickname_of(ALDA), "Alda");
    EXPECT_FALSE(store.names().nickname_of(BREN).has_value());
    store.read([](StorageState const& s) {
        auto const& record = s.targets.records.at(NAMED_MOB);
        EXPECT_EQ(record.total, 350);
        // Bren's 300 are added to the 50 that ALDA had already dealt; the target's total stays at
        // 350 because damage only changes its actor.
        EXPECT_EQ(record.actors.at(ALDA).total, 350);
        EXPECT_FALSE(record.actors.contains(BREN));
        EXPECT_EQ(s.entities.owners.at(5001), ALDA);
        EXPECT_TRUE(s.targets.heals.contains(ALDA));
        EXPECT_FALSE(s.targets.heals.contains(BREN));
        // The former holder must vanish from both player sets as well, or one person would be
        // listed as two players.
        EXPECT_FALSE(s.entities.player_entities.contains(BREN));
        EXPECT_FALSE(s.entities.registered_players.contains(BREN));
    });
    expect_totals_add_up(store);
}

TEST(Names, a_plain_name_drops_its_holders_data)
{
    DataStorage store;
    // Here Bren is not registered, in contrast to the test before. ALDA is set up as a player
    // because a roster name goes only to a known entity.
    StoreSetup(store).player(BREN).name(BREN, "Alda").owner(5001, BREN).player(ALDA);
    record_hit(store, { .attacker = BREN, .target = NAMED_MOB, .amount = 300 });
    record_hit(store, { .attacker = BREN, .target = NAMED_MOB2, .amount = 70 });
    record_hit(store, { .attacker = ALDA, .target = NAMED_MOB, .amount = 50 });

    store.names().record_roster_name(ALDA, "Alda");

    EXPECT_EQ(store.names().nickname_of(ALDA), "Alda");
    store.read([](StorageState const& s) {
        // Bren's 300 are taken out of the total as well, leaving ALDA's 50. The second target had
        // only Bren's 70, so its record stays with a total of 0.
        EXPECT_EQ(s.targets.records.at(NAMED_MOB).total, 50);
        EXPECT_EQ(s.targets.records.at(NAMED_MOB2).total, 0);
        EXPECT_FALSE(s.entities.owners.contains(5001));
    });
    expect_totals_add_up(store);
}

TEST(Names, a_summon_never_keeps_a_link_to_itself)
{
    DataStorage store;
    // Bren's linked summon 5001 is named with Bren's name by a forced record:
    // Bren's summons would follow the name to 5001 itself.
    StoreSetup(store).player(BREN).registered_player(BREN).name(BREN, "Alda");
    store.entities().confirm_summon(5001, BREN);
    store.names().register_player(5001, "Alda");
    store.read([](StorageState const& s) {
        // Moving Bren's links would turn 5001 to BREN into 5001 to 5001. The link has to be
        // removed instead, which leaves 5001 as its own root.
        EXPECT_FALSE(s.entities.owners.contains(5001));
        EXPECT_EQ(root_owner(5001, s.entities.owners), 5001u);
    });
}

TEST(Names, a_linked_summon_keeps_its_owner_and_is_no_player)
{
    DataStorage store;
    // The link comes first, so the store already knows 5001 as a summon when the registration
    // arrives. It takes the name but must not enter the player set.
    store.entities().confirm_summon(5001, ALDA);
    store.names().register_player(5001, "Spirit");
    EXPECT_EQ(store.names().nickname_of(5001), "Spirit");
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.entities.owners.at(5001), ALDA);
        EXPECT_FALSE(s.entities.player_entities.contains(5001));
    });
}

TEST(Names, roster_names_go_only_to_known_entities_and_never_from_registered_players)
{
    struct Case {
        char const* name;
        bool known;
        bool other_registered_holds_it;
        std::optional<std::string> registered_own_name;
        std::optional<std::string> expected;
    };
    // Bren and Cato are both 4 bytes long, so the length rule alone would let the roster name
    // replace the other. The fourth row therefore shows that registration is what protects the
    // name.
    Case const cases[] = {
        { "unknown entity", false, false, std::nullopt, std::nullopt },
        { "known entity", true, false, std::nullopt, "Cato" },
        { "a registered player holds the name", true, true, std::nullopt, std::nullopt },
        { "registered under another name", true, false, "Bren", "Bren" },
        { "registered under the same name", true, false, "Cato", "Cato" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        // Being a target is enough to make an entity known; it need not be a player.
        if (c.known)
            StoreSetup(store).target(CATO);
        if (c.other_registered_holds_it)
            StoreSetup(store).registered_player(ALDA).name(ALDA, "Cato");
        if (c.registered_own_name)
            StoreSetup(store).registered_player(CATO).name(CATO, *c.registered_own_name);
        store.names().record_roster_name(CATO, "Cato");
        EXPECT_EQ(store.names().nickname_of(CATO), c.expected);
    }
}

TEST(Names, broken_or_empty_names_are_refused)
{
    DataStorage store;
    // The byte FF never occurs in UTF-8. The explicit length keeps it as the third byte of the
    // string.
    store.names().register_player(ALDA, std::string("Al\xFF", 3));
    store.names().register_player(ALDA, "");
    // C0 AF is an overlong encoding, which UTF-8 forbids. A name given by hand is held to the same
    // rule.
    store.names().name_entity_by_hand(BREN, std::string("\xC0\xAF", 2));
    EXPECT_FALSE(store.names().nickname_of(ALDA).has_value());
    EXPECT_FALSE(store.names().nickname_of(BREN).has_value());
    EXPECT_EQ(test::names_generation(store), 0u);
}

TEST(Names, a_pending_name_waits_for_the_first_hit_unless_named_already)
{
    DataStorage store;
    StoreSetup(store).name(BREN, "Bren");
    // Bren already has a nickname, so there is nothing to wait for and the other name is not
    // stored.
    store.names().set_pending_name(BREN, "Other");
    store.names().set_pending_name(ALDA, "Alda");
    store.read([](StorageState const& s) {
        EXPECT_FALSE(s.entities.pending_names.contains(BREN));
        EXPECT_EQ(s.entities.pending_names.at(ALDA), "Alda");
    });
    // The first hit by ALDA turns the waiting name into the nickname.
    record_hit(store, { .attacker = ALDA, .target = NAMED_MOB });
    EXPECT_EQ(store.names().nickname_of(ALDA), "Alda");
}

TEST(Names, a_name_by_hand_is_forced_and_remembered)
{
    DataStorage store;
    StoreSetup(store).name(ALDA, "Longername").local_name("Me");
    // Two bytes replace ten only because a name by hand is forced. It also equals the local name,
    // so the entity becomes the local player.
    store.names().name_entity_by_hand(ALDA, "Me");
    EXPECT_EQ(store.names().nickname_of(ALDA), "Me");
    EXPECT_EQ(store.identity().local_entity(), ALDA);
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.entities.hand_names.at(ALDA), "Me");
        EXPECT_TRUE(s.entities.registered_players.contains(ALDA));
    });
}

// Two party members of known classes and players that hit with `skills`
// distinct skill codes each.
struct InferenceCase {
    char const* name;
    std::vector<std::pair<EntityId, int>> players; // entity, distinct skills used
    // The player expected to get the name Gale, or empty when the inference must choose nobody.
    std::optional<EntityId> named;
};

// Each code differs from the one before by 10, so every hit counts as a distinct skill. With 0
// skills nothing is recorded and the player does not appear among the target's actors.
void hit_with_skills(DataStorage& store, EntityId player, int skills)
{
    for (int i = 0; i < skills; ++i)
        record_hit(store, { .attacker = player, .target = NAMED_MOB, .skill = 11'020'000 + static_cast<std::uint32_t>(i) * 10 });
}

TEST(Names, roster_inference_names_the_player_that_stands_out)
{
    // 9 is three times 3 and stands out, while 9 against 4 is too close. In the last row the
    // higher id comes first, so choosing 1001 cannot follow from the order of the list.
    InferenceCase const cases[] = {
        { "scores 9 and 3 choose the first", { { ALDA, 9 }, { BREN, 3 } }, ALDA },
        { "scores 9 and 4 choose nobody", { { ALDA, 9 }, { BREN, 4 } }, std::nullopt },
        { "one candidate is chosen", { { BREN, 1 } }, BREN },
        { "two without skills choose the lower id", { { BREN, 0 }, { ALDA, 0 } }, ALDA },
    };
    for (InferenceCase const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        RosterEntry gladiator;
        gladiator.class_index = 0;
        // The second member has a class that no player here has. Gale is thus the only fitting
        // name, while there are still as many unnamed members as players.
        RosterEntry cleric;
        cleric.class_index = 5;
        // Two unnamed members, one of them a gladiator like every player here.
        StoreSetup(store).party_member("Gale", gladiator).party_member("Rhea", cleric);
        for (auto const& [player, skills] : c.players) {
            StoreSetup(store).player(player).class_of(player, 0);
            hit_with_skills(store, player, skills);
            // A player without hits needs an actor entry placed by hand, so that it still takes
            // part in the fight as a candidate with score 0.
            if (skills == 0)
                StoreSetup(store).target(NAMED_MOB).actor_entry(NAMED_MOB, ActorEntry { .actor = player });
        }
        test::write_state(store, [](StorageState& s) { infer_roster_names(s); });
        // Checks each player and not just the chosen one, so a name given to the wrong player
        // fails as well.
        for (auto const& [player, skills] : c.players)
            EXPECT_EQ(store.names().nickname_of(player), c.named == player ? std::optional<std::string>("Gale") : std::nullopt) << player;
    }
}

TEST(Names, roster_inference_gives_up_with_more_players_than_names)
{
    DataStorage store;
    RosterEntry gladiator;
    gladiator.class_index = 0;
    RosterEntry cleric;
    cleric.class_index = 5;
    // Ivo's name is already held by CATO, which leaves one free name for two players.
    StoreSetup(store).party_member("Gale", gladiator).party_member("Ivo", cleric).name(CATO, "Ivo");
    StoreSetup(store).player(ALDA).class_of(ALDA, 0).player(BREN).class_of(BREN, 5);
    hit_with_skills(store, ALDA, 9);
    hit_with_skills(store, BREN, 1);
    test::write_state(store, [](StorageState& s) { infer_roster_names(s); });
    // ALDA has the fitting class and nine skills against one, yet gets no name: with more players
    // than free names the inference does not choose at all.
    EXPECT_FALSE(store.names().nickname_of(ALDA).has_value());
}

TEST(Names, masked_names)
{
    struct Case {
        char const* name;
        std::string input;
        std::string masked;
        std::optional<std::string> canonical;
    };
    // The mask is the first character and four asterisks, whatever the length. Spaces around the
    // name are cut first, so "  Al " counts as two letters, and names that short show no letter.
    // The first character is a whole syllable for CJK, 3 bytes and not 1.
    Case const cases[] = {
        { "six letters", "Alanna", "A****", std::nullopt },
        { "two letters with spaces", "  Al ", "****", std::nullopt },
        { "spaces only", "   ", "", std::nullopt },
        { "three letters", "Kai", "K****", std::nullopt },
        { "CJK keeps its first character", CJK9, CJK3 + "****", std::nullopt },
        { "three asterisks become four", "K***", "K****", "K****" },
        { "already canonical", "K****", "K****", std::nullopt },
        { "asterisks alone", "****", "*****", std::nullopt },
        { "a leading asterisk", "*ab", "*****", "****" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mask_name(c.input), c.masked);
        // Only a name that has asterisks in another form gets a canonical one, as K*** becomes
        // K****. An empty result means that there is nothing to rewrite.
        EXPECT_EQ(canonical_masked_name(c.input), c.canonical);
    }
}

}
}
