/*
 * Checks the search for records in bytes that lie outside whole messages, and what the finds
 * change in the combat store. Tests first seed the store with known players, summons or a local
 * name, because the same record has different effects depending on which ids are known.
 * SecondPassFixture::search then passes the bytes to StreamProcessor::second_pass, whose
 * MessageDispatcher writes to the store the test reads back. OwnDeath builds on the fixture for
 * deaths of the local player.
 */
#include "base/clock.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/messages/spawn_decoders.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/servers/servers_write.h"
#include "support/character_messages.h"
#include "support/identity_records.h"
#include "support/log_capture.h"
#include "support/store_builders.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

constexpr std::int64_t SECOND_PASS_TIME = 1'760'000'000'000;

std::shared_ptr<i18n::SkillNames> skill_names()
{
    // Only code 12010000 has a name, so a test can use another code to get a skill without one.
    auto names = std::make_shared<i18n::SkillNames>();
    (void)names->load(R"({"12010000": "Slash"})"); // a fixed text that parses
    return names;
}

// Members are initialised in the order they are declared, so store and names must stay above
// processor, which is built from them. The test and the dispatcher share one store.
struct SecondPassFixture {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    std::shared_ptr<i18n::SkillNames> names = skill_names();
    StreamProcessor processor { std::make_unique<MessageDispatcher>(store, names) };

    // The bytes as one span outside whole messages.
    void search(Bytes const& bytes)
    {
        // One range over the whole input marks every byte as unframed, so no splitting takes place
        // before the search.
        std::vector<framing::ByteRange> const spans { { 0, bytes.size() } };
        processor.second_pass(bytes, spans, SECOND_PASS_TIME);
    }
};

// The server check guards only the link from name to server: with 1,059, 1,000 or 2,999 the lookup
// gives 0, yet player 700 is still named "Gale".
TEST(SecondPass, spawn_lists_remember_the_server_of_valid_ids_only)
{
    struct Case {
        std::uint16_t server;
        std::uint16_t remembered;
    };
    Case const cases[] = { { 1'058, 1'058 }, { 1'059, 0 }, { 1'000, 0 }, { 2'999, 0 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server);
        SecondPassFixture f;
        test::StoreSetup(*f.store).player(700);
        // The 10 bytes on both sides make the record lie inside the span, so it has to be found by
        // searching.
        f.search(test::join({ { 0x10 }, test::spawn_list_record(4'321, 700, c.server, "Gale"), { 0x10 } }));
        EXPECT_EQ(f.store->servers().server_of_name("Gale"), c.remembered);
        EXPECT_EQ(f.store->names().nickname_of(700), "Gale");
    }
}

TEST(SecondPass, a_spawn_list_relinks_a_confirmed_summon)
{
    SecondPassFixture f;
    test::StoreSetup(*f.store).player(700).player(701);
    // The summon first belongs to 701. The record names 700 after the summon's id, and that newer
    // owner must replace the old one.
    f.store->entities().confirm_summon(4'321, 701);
    f.search(test::spawn_list_record(4'321, 700, 1'003, "Gale"));
    EXPECT_EQ(f.store->read([](combat::StorageState const& s) { return s.entities.owners.at(4'321); }), 700u);
}

// In the looser layout the second id is read back from the server: its whole
// varint, never the tail bytes alone (12,900 is E4 64, and 64 alone is 100).
TEST(SecondPass, a_loose_spawn_list_relinks_a_summon_to_its_whole_owner_id)
{
    std::uint32_t const owners[] = { 150, 700, 12'900, 16'500, 54'321, 99'999 };
    for (std::uint32_t owner : owners) {
        SCOPED_TRACE(owner);
        SecondPassFixture f;
        // Players 100, 128 and 424 are wrong answers that exist in the store. Dropping the first
        // varint byte of 12,900, 16,500 and 54,321 leaves exactly those ids: 16,500 is F4 80 01,
        // and 80 01 alone is 128. A reader that stops too early would link the summon to a known
        // player and go unnoticed without them.
        test::StoreSetup(*f.store).player(owner).player(100).player(128).player(424).player(701);
        f.store->entities().confirm_summon(4'321, 701);
        f.search(test::join({ { 0x10 }, test::loose_spawn_list_record(4'321, owner, 1'003, "Gale"), { 0x10 } }));
        EXPECT_EQ(f.store->read([](combat::StorageState const& s) { return s.entities.owners.at(4'321); }), owner);
        EXPECT_EQ(f.store->names().nickname_of(owner), "Gale");
    }
}

// The local player killed by a summon's owner named in the looser layout.
TEST(SecondPass, a_loose_kill_record_names_the_whole_killer_id)
{
    SecondPassFixture f;
    // Player 100 is what the last byte of 12,900 reads as, so a shortened id would name a known
    // player and fail the last check.
    test::StoreSetup(*f.store).local(1'001).player(12'900).player(100);
    f.search(test::loose_spawn_list_record(1'001, 12'900, 1'003, "Gale"));
    auto const recaps = f.store->kda().death_recaps_since(0);
    ASSERT_TRUE(recaps.entries);
    EXPECT_EQ(recaps.entries->front().killer.name, "Gale");
    EXPECT_EQ(f.store->names().nickname_of(12'900), "Gale");
    EXPECT_NE(f.store->names().nickname_of(100), "Gale");
}

TEST(SecondPass, the_character_list_binds_the_local_player_by_its_trimmed_name)
{
    // An entry is the id in four bytes, low byte first, followed by a length-prefixed name.
    Bytes const list = test::join({ { 0x10 }, test::u32_le(4'321), test::name_field("Alda"), { 0x10 } });
    struct Case {
        char const* what;
        std::string local_name;
        std::optional<std::int64_t> local;
    };
    // The stored name is trimmed before comparing. A name of spaces only trims to nothing and must
    // bind no one.
    Case const cases[] = {
        { "the same name", "Alda", 4'321 },
        { "the stored name has spaces around it", "  Alda ", 4'321 },
        { "a stored name of spaces only", "   ", std::nullopt },
        { "another name", "Bren", std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SecondPassFixture f;
        test::StoreSetup(*f.store).local_name(c.local_name);
        f.search(list);
        EXPECT_EQ(f.store->identity().local_entity(), c.local);
        // The name is stored for the id only when the entry binds the local player; other entries
        // leave no trace.
        EXPECT_EQ(f.store->names().nickname_of(4'321).has_value(), c.local.has_value());
    }
}

// A party roster's header (02 97, party id, name) has the shape of a character
// list entry; a party named after the local player never binds the party id.
TEST(SecondPass, the_character_list_leaves_out_party_rosters)
{
    auto roster = [](std::string leader) {
        test::PartyMemberFields member;
        member.name = "Bren";
        return test::roster_record({ .party_id = 9'001, .leader = std::move(leader), .members = test::roster_member(member) });
    };
    Bytes const entry = test::join({ test::u32_le(4'321), test::name_field("Alda") });
    struct Case {
        char const* what;
        Bytes span;
        std::optional<std::int64_t> bound;
    };
    // Leaving out a roster must not end the search, so an entry right behind one still binds
    // 4,321.
    Case const cases[] = {
        { "a roster named like the local player", test::join({ { 0x10 }, roster("Alda"), { 0x10 } }), std::nullopt },
        { "the same with a character list entry after it", test::join({ { 0x10 }, roster("Alda"), entry, { 0x10 } }), 4'321 },
        { "a roster of another name, then the entry", test::join({ { 0x10 }, roster("Cora"), entry }), 4'321 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SecondPassFixture f;
        test::StoreSetup(*f.store).local_name("Alda");
        f.search(c.span);
        EXPECT_EQ(f.store->identity().local_entity(), c.bound);
        EXPECT_FALSE(f.store->names().nickname_of(9'001).has_value());
    }
    // A player bound before keeps its entity and name.
    SecondPassFixture f;
    // Here the entry comes first and the roster second, since a wrong match could also replace a
    // binding that already exists.
    test::StoreSetup(*f.store).local_name("Alda");
    f.search(entry);
    f.search(test::join({ { 0x10 }, roster("Alda"), { 0x10 } }));
    EXPECT_EQ(f.store->identity().local_entity(), 4'321);
    EXPECT_EQ(f.store->names().nickname_of(4'321), "Alda");
    EXPECT_FALSE(f.store->names().nickname_of(9'001).has_value());
}

// A recent-entry list names players after four bytes of their entry's code; the
// local player's name there never binds the local player to that code.
TEST(SecondPass, the_character_list_leaves_out_recent_entry_lists)
{
    Bytes const recent = test::recent_entries_message(3, 4, { { .text1 = "Alda" } });
    Bytes const entry = test::join({ { 0x10 }, test::u32_le(4'321), test::name_field("Alda"), { 0x10 } });
    SecondPassFixture f;
    test::StoreSetup(*f.store).local_name("Alda");
    // Searched once with no player bound and again after the entry has bound 4,321, as a wrong
    // match could either create a binding or overwrite one.
    f.search(recent);
    EXPECT_EQ(f.store->identity().local_entity(), std::nullopt);
    // A player bound before keeps its entity and name.
    f.search(entry);
    f.search(recent);
    EXPECT_EQ(f.store->identity().local_entity(), 4'321);
    EXPECT_EQ(f.store->names().nickname_of(4'321), "Alda");
    EXPECT_FALSE(f.store->names().nickname_of(7 << 16).has_value());
}

TEST(SecondPass, spawns_outside_whole_messages_reach_the_spawn_decoders)
{
    SecondPassFixture f;
    test::StoreSetup(*f.store).player(700);
    test::SummonSpawnFields spawn;
    // The summon's record carries this name, and the test expects it on the owner, 700, not on the
    // summon.
    spawn.name = "Ember";
    spawn.npc_code = 999;
    spawn.parent_owner = 700;
    // The length byte is cut off below, so the opcode directly follows the 10 that separates the
    // two spawns.
    Bytes const player_spawn = test::player_spawn_message(4'321, "Fenn");
    // The opcodes follow a byte other than 00, as the mentions need.
    f.search(test::join({ { 0x10, 0x40, 0x36 }, test::summon_spawn_body(spawn), { 0x10 },
        Bytes(player_spawn.begin() + 1, player_spawn.end()) }));
    EXPECT_EQ(f.store->read([](combat::StorageState const& s) { return s.entities.owners.at(70'001); }), 700u);
    EXPECT_EQ(f.store->names().nickname_of(700), "Ember");
    EXPECT_EQ(f.store->names().nickname_of(4'321), "Fenn");
}

TEST(SecondPass, a_summon_spawn_names_an_owner_without_a_name)
{
    SecondPassFixture f;
    // Three owners for one rule: 700 has no name and takes the new one, 701 keeps "Bren", and 702,
    // which is also known as a mob, gets none.
    test::StoreSetup(*f.store).player(700).name(701, "Bren").player(702).mob(702, 5'000);
    summon_spawn_owner(*f.store, 700, "Ember");
    summon_spawn_owner(*f.store, 701, "Ember");
    summon_spawn_owner(*f.store, 702, "Ember");
    EXPECT_EQ(f.store->names().nickname_of(700), "Ember");
    EXPECT_EQ(f.store->names().nickname_of(701), "Bren");
    EXPECT_FALSE(f.store->names().nickname_of(702).has_value());
}

// Repeats a whole string, which multi-byte characters need, as the std::string constructor repeats
// a single char.
std::string repeated(std::string const& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// The local player (1001) killed by Gale (700 of server 1003), who hit it twice.
struct OwnDeath : SecondPassFixture {
    static constexpr combat::EntityId LOCAL = 1'001;
    static constexpr combat::EntityId KILLER = 700;

    // The base class is built first, so the store exists here. Both samples lie before
    // SECOND_PASS_TIME, by two seconds and one second, so the recap has hits to gather when the
    // kill record arrives. The second sample's code has no name in skill_names().
    OwnDeath()
    {
        test::StoreSetup(*store).local(LOCAL).player(KILLER);
        test::core_of(*store).with_death_recaps([](combat::DeathRecapStore& recaps) {
            recaps.add_sample(KILLER, SECOND_PASS_TIME - 2'000, 300, 12'010'000);
            recaps.add_sample(KILLER, SECOND_PASS_TIME - 1'000, 200, 12'990'000);
        });
    }

    // A kill report has the layout of a spawn list entry: the victim stands where the summon's id
    // would be, and the killer where the owner's would. What the store knows about the first id
    // decides how the record is taken. after_name is appended directly behind the killer's name.
    Bytes kill_record(Bytes const& after_name) const { return test::join({ test::spawn_list_record(LOCAL, KILLER, 1'003, "Gale"), after_name }); }
};

TEST(SecondPass, the_local_players_death_gives_a_recap_and_a_kill_log_entry)
{
    OwnDeath f;
    test::LogCapture log;
    f.search(f.kill_record(test::name_field("Dawn")));
    auto const recaps = f.store->kda().death_recaps_since(0);
    ASSERT_TRUE(recaps.entries);
    ASSERT_EQ(recaps.entries->size(), 1u);
    combat::DeathRecap const& recap = recaps.entries->front();
    EXPECT_EQ(recap.at, SECOND_PASS_TIME);
    EXPECT_EQ(recap.killer.name, "Gale");
    EXPECT_EQ(recap.killer.server_id, 1'003);
    EXPECT_EQ(recap.killer.legion, "Dawn");
    // The two seeded samples are the two hits, and their different skill codes give two skill
    // entries.
    EXPECT_EQ(recap.hits, 2u);
    ASSERT_EQ(recap.skills.size(), 2u);
    EXPECT_EQ(recap.skills[0].name, "Slash");
    EXPECT_EQ(recap.skills[1].name, std::nullopt); // no name in the table
    auto const kda = f.store->kda().kda_since(0);
    ASSERT_TRUE(kda.entries);
    EXPECT_EQ(kda.entries->front(), (combat::KdaEvent { .at = SECOND_PASS_TIME, .seq = 1, .kind = combat::KdaKind::Death }));
    EXPECT_TRUE(log.contains(logging::Level::Info, "death recap: killed by Gale after 2 hits"));
    EXPECT_EQ(f.store->names().nickname_of(OwnDeath::KILLER), "Gale");

    // The same report again is no second death.
    f.search(f.kill_record(test::name_field("Dawn")));
    // The sequence number stays at 1, so the repeated report added no event.
    EXPECT_EQ(f.store->kda().kda_since(0).seq, 1u);
}

TEST(SecondPass, the_text_after_the_killers_name_is_its_legion_when_it_is_plain_text)
{
    struct Case {
        char const* name;
        Bytes after_name;
        std::optional<std::string> legion;
    };
    // The limit of 24 counts characters and not bytes: 24 two-byte characters take 48 bytes and
    // pass, while 25 plain letters do not. C3 28 is a broken UTF-8 pair, C2 85 encodes the control
    // character U+0085, and 05 'D' 'a' promises five bytes but has two.
    Case const cases[] = {
        { "a legion", test::name_field("Dawn"), "Dawn" },
        { "24 characters", test::name_field(std::string(24, 'a')), std::string(24, 'a') },
        { "25 characters", test::name_field(std::string(25, 'a')), std::nullopt },
        { "24 two-byte characters", test::name_field(repeated("\xC3\xA9", 24)), repeated("\xC3\xA9", 24) },
        { "not UTF-8", test::name_field("Da\xC3\x28n"), std::nullopt },
        { "an empty text", { 0x00 }, std::nullopt },
        { "a control character", test::name_field("Da\x01n"), std::nullopt },
        { "a C1 control character", test::name_field("Da\xC2\x85n"), std::nullopt },
        { "longer than the span", { 0x05, 'D', 'a' }, std::nullopt },
        { "nothing after the name", {}, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OwnDeath f;
        f.search(f.kill_record(c.after_name));
        auto const recaps = f.store->kda().death_recaps_since(0);
        // A text refused as a legion must not cost the recap, so an entry is required in every
        // case.
        ASSERT_TRUE(recaps.entries);
        EXPECT_EQ(recaps.entries->front().killer.legion, c.legion);
    }
}

TEST(SecondPass, a_kill_record_of_another_victim_credits_the_local_player)
{
    SecondPassFixture f;
    // The roles are reversed: the first id is another player and the second is the local one, so
    // the record counts as a kill and leaves no death recap.
    test::StoreSetup(*f.store).local(1'001).player(2'001);
    f.search(test::spawn_list_record(2'001, 1'001, 1'003, "Alda"));
    auto const kda = f.store->kda().kda_since(0);
    ASSERT_TRUE(kda.entries);
    EXPECT_EQ(kda.entries->front().kind, combat::KdaKind::Kill);
    EXPECT_EQ(kda.entries->front().at, SECOND_PASS_TIME);
    EXPECT_FALSE(f.store->kda().death_recaps_since(0).entries);
}

TEST(SecondPass, hp_records_track_the_deaths_of_players)
{
    struct Case {
        char const* name;
        combat::EntityId entity;
        std::size_t deaths;
    };
    Case const cases[] = {
        { "a player", 2'001, 1 },
        { "the local player", 1'001, 1 },
        { "an NPC", 7'001, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SecondPassFixture f;
        test::StoreSetup(*f.store).local(1'001).player(2'001).mob(7'001, 2'000'001);
        // An HP record is handed on without a time, so the clock itself is set for the length of
        // this scope.
        ScopedReplayTime time(static_cast<std::uint64_t>(SECOND_PASS_TIME));
        // The entity is first seen alive with 5,000 and then at 0. Its id is a varint, while the
        // HP is four bytes, low byte first.
        for (std::uint32_t hp : { 5'000u, 0u })
            f.search(test::join({ { 0x10, 0x8D }, test::varint(c.entity), { 0x02, 0x01, 0x00 }, test::u32_le(hp), { 0, 0, 0, 0, 0x10 } }));
        // The HP of the NPC is tracked down to 0 as well; only the entry in the death list is
        // reserved for players.
        EXPECT_EQ(f.store->hp().current_hp_of(c.entity), 0);
        EXPECT_EQ(f.store->kda().deaths_in_window(0, std::numeric_limits<std::int64_t>::max()).size(), c.deaths);
    }
}

}
}
