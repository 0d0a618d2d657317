/*
 * Checks the scan that finds character records inside arbitrary bytes, and the step that writes
 * them to the store. The first tests call the scan alone and compare the fields, the refusals and
 * the way it goes on after a bad candidate. The others pass bytes and an empty or prepared store
 * to self_and_player_records, then read the identity, name, server and entity stores. Builder
 * defaults matter throughout: entity 12,345, name Alda, server 1,003, level 45 and gear score
 * 3,210 are expected without being set.
 */
#include "capture/messages/character_records.h"

#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/servers/servers_write.h"
#include "support/identity_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// A record's bytes behind a few bytes of something else, as the scan meets them.
Bytes in_span(Bytes const& record) { return test::join({ { 0x10, 0x20, 0x30 }, record, { 0x00, 0x00 } }); }

TEST(CharacterRecords, scan_reads_each_field_of_the_layout)
{
    test::SelfRecordFields self;
    self.combat_power = 123'456;
    std::vector<CharacterRecord> const records = scan_character_records(in_span(test::self_record(self)));
    ASSERT_EQ(records.size(), 1u);
    CharacterRecord const& record = records.front();
    EXPECT_EQ(record.kind, CharacterRecord::Kind::Self);
    EXPECT_EQ(record.entity, 12'345u);
    EXPECT_EQ(record.name, "Alda");
    // 3 bytes before, 33 36, a 2-byte varint, 4 bytes, check, length.
    EXPECT_EQ(record.name_start, 3u + 2 + 2 + 4 + 1 + 1);
    // The end is one past the last byte: the name starts at 13 and Alda has four bytes, so it ends
    // at 17.
    EXPECT_EQ(record.name_end, record.name_start + 4);
    EXPECT_EQ(record.server, 1'003);
    EXPECT_EQ(record.class_index, 6) << "class code 22: elementalist";
    EXPECT_TRUE(record.level_valid);
    EXPECT_EQ(record.level, 45u);
    EXPECT_EQ(record.gear_score, 3'210u);
    EXPECT_EQ(record.combat_power, 123'456u);
}

TEST(CharacterRecords, scan_refuses_what_breaks_a_rule)
{
    // Starts from the good default record each time, so a case breaks just the rule it names.
    auto self_with = [](auto change) {
        test::SelfRecordFields fields;
        change(fields);
        return test::self_record(fields);
    };
    struct Case {
        char const* what;
        Bytes span;
        std::size_t records;
        // Empty in the cases that expect no record, which leave the loop before it is read.
        std::optional<CharacterRecord::Kind> kind;
        std::uint8_t class_index;
        bool level_valid;
        std::optional<std::uint32_t> gear_score;
    };
    // Two kinds of failure. A bad entity, server, check byte or name gives no record at all; the
    // accepted entities end below 10,000,000 and the servers below 3,000. A bad later field keeps
    // the record but drops what depends on it: class code 40 loses level and gear score, level 100
    // loses both but keeps the class, and differing gear scores lose only the score. Class index
    // 255 stands for an unknown code, 254 for a record without a class.
    Case const cases[] = {
        { "entity 0", self_with([](auto& f) { f.entity = 0; }), 0, {}, 0, false, {} },
        { "entity 10,000,000", self_with([](auto& f) { f.entity = 10'000'000; }), 0, {}, 0, false, {} },
        { "server 999", self_with([](auto& f) { f.server = 999; }), 0, {}, 0, false, {} },
        { "server 3,000", self_with([](auto& f) { f.server = 3'000; }), 0, {}, 0, false, {} },
        { "even check byte", self_with([](auto& f) { f.check = 0x02; }), 0, {}, 0, false, {} },
        { "a thirteen-character name", self_with([](auto& f) { f.name = "Abcdefghijklm"; }), 0, {}, 0, false, {} },
        { "a digits-only name", self_with([](auto& f) { f.name = "12345"; }), 0, {}, 0, false, {} },
        { "class code 22", self_with([](auto&) {}), 1, CharacterRecord::Kind::Self, 6, true, 3'210u },
        { "class code 40: no class, no level", self_with([](auto& f) { f.class_code = 40; }), 1, CharacterRecord::Kind::Self, 255, false, {} },
        { "level 100", self_with([](auto& f) { f.level = 100; }), 1, CharacterRecord::Kind::Self, 6, false, {} },
        { "gear scores that differ", self_with([](auto& f) { f.gear_score_again = 3'211; }), 1, CharacterRecord::Kind::Self, 6, true, {} },
        { "gear score past 100,000", self_with([](auto& f) { f.gear_score = f.gear_score_again = 100'001; }), 1, CharacterRecord::Kind::Self, 6,
            true, {} },
        { "a dollar name", self_with([](auto& f) { f.name = "$ab12"; }), 1, CharacterRecord::Kind::UnnamedSelf, 254, false, {} },
        { "a dollar name of four bytes is no name", self_with([](auto& f) { f.name = "$ab1"; }), 0, {}, 0, false, {} },
        { "a player record", test::player_record(4'242, "Bren"), 1, CharacterRecord::Kind::Player, 254, false, {} },
        { "a 45 36 player record", test::player_record(4'242, "Bren", 0x45), 1, CharacterRecord::Kind::Player, 254, false, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const records = scan_character_records(in_span(c.span));
        // Asserted, not expected: front() below needs the record to be there.
        ASSERT_EQ(records.size(), c.records);
        if (records.empty())
            continue;
        EXPECT_EQ(records.front().kind, *c.kind);
        EXPECT_EQ(records.front().class_index, c.class_index);
        EXPECT_EQ(records.front().level_valid, c.level_valid);
        EXPECT_EQ(records.front().gear_score, c.gear_score);
    }
}

TEST(CharacterRecords, a_failed_candidate_moves_on_one_byte)
{
    // A self record whose server is out of range still holds a player record
    // that starts inside it.
    test::SelfRecordFields bad;
    bad.server = 999;
    // Three records back to back, with no filler. The first is refused for its server, and the
    // scan must not skip so far that it loses the start of the next one.
    Bytes const span = test::join({ test::self_record(bad), test::player_record(5'000, "Cato"), test::player_record(5'001, "Dara") });
    auto const records = scan_character_records(span);
    ASSERT_EQ(records.size(), 2u);
    // Results come in the order of the bytes, and the refused self record leaves no entry of its
    // own.
    EXPECT_EQ(records[0].name, "Cato");
    EXPECT_EQ(records[1].name, "Dara");
}

TEST(CharacterRecords, a_self_record_binds_the_local_player_with_its_figures)
{
    combat::DataStorage store;
    test::SelfRecordFields fields;
    // The one figure set by hand; the others checked below are the builder's defaults.
    fields.combat_power = 54'321;
    self_and_player_records(store, in_span(test::self_record(fields)));
    EXPECT_EQ(store.identity().local_entity(), 12'345);
    EXPECT_EQ(store.names().nickname_of(12'345), "Alda");
    // The server is kept twice, as the local player's own and under the character's name, and both
    // must be written.
    EXPECT_EQ(store.servers().own_server_id(), 1'003);
    EXPECT_EQ(store.servers().server_of_name("Alda"), 1'003);
    combat::LocalIdentity const identity = store.identity().local_identity();
    EXPECT_EQ(identity.name, "Alda");
    EXPECT_EQ(identity.class_index, 6);
    EXPECT_EQ(identity.level, 45);
    EXPECT_EQ(identity.gear_score, 3'210);
    EXPECT_EQ(identity.combat_power, 54'321);
}

TEST(CharacterRecords, player_records_name_players_and_small_ids_join_the_spawned)
{
    combat::DataStorage store;
    // One id on each side of the small range: both players get a name, but 42 must also be listed
    // as a spawned small id.
    self_and_player_records(store, test::join({ test::player_record(42, "Bren"), test::player_record(4'242, "Cato") }));
    EXPECT_EQ(store.names().nickname_of(42), "Bren");
    EXPECT_EQ(store.names().nickname_of(4'242), "Cato");
    EXPECT_TRUE(store.entities().is_spawned_small_id(42));
    // Player records describe others, so they must not bind a local entity.
    EXPECT_FALSE(store.identity().local_entity().has_value());
}

TEST(CharacterRecords, an_unnamed_self_record_clears_the_own_server)
{
    combat::DataStorage store;
    // The record below carries the same server, 1,003, by default. Reading 0 afterwards therefore
    // shows that the old value was cleared and the record's own server was not taken.
    store.servers().set_own_server(1'003);
    test::SelfRecordFields fields;
    // A dollar name of five bytes, the form the scan reports as an unnamed self record; with four
    // bytes there would be no record and nothing to clear.
    fields.name = "$tut1";
    self_and_player_records(store, test::self_record(fields));
    EXPECT_EQ(store.servers().own_server_id(), 0);
    // The entity is still bound as the local one; only the placeholder name is kept out of the
    // name store.
    EXPECT_EQ(store.identity().local_entity(), 12'345);
    EXPECT_FALSE(store.names().nickname_of(12'345).has_value());
}

}
}
