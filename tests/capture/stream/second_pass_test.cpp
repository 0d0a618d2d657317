#include "capture/messages/message_dispatcher.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/data_storage.h"
#include "support/identity_records.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

constexpr std::int64_t TIME = 1'760'000'000'000;

struct Fixture {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    StreamProcessor processor { store, std::make_unique<MessageDispatcher>(store, std::make_shared<i18n::SkillNames>()) };

    // The bytes as one span outside whole messages.
    void search(Bytes const& bytes)
    {
        std::vector<framing::ByteRange> const spans { { 0, bytes.size() } };
        processor.second_pass(bytes, spans, TIME);
    }
};

TEST(SecondPass, spawn_lists_remember_the_server_of_valid_ids_only)
{
    struct Case {
        std::uint16_t server;
        std::uint16_t remembered;
    };
    Case const cases[] = { { 1'058, 1'058 }, { 1'059, 0 }, { 1'000, 0 }, { 2'999, 0 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server);
        Fixture f;
        test::StoreSetup(*f.store).player(700);
        f.search(test::join({ { 0x10 }, test::spawn_list_record(4'321, 700, c.server, "Gale"), { 0x10 } }));
        EXPECT_EQ(f.store->server_of_name("Gale"), c.remembered);
        EXPECT_EQ(f.store->nickname_of(700), "Gale");
    }
}

TEST(SecondPass, a_spawn_list_relinks_a_confirmed_summon)
{
    Fixture f;
    test::StoreSetup(*f.store).player(700).player(701);
    f.store->confirm_summon(4'321, 701);
    f.search(test::spawn_list_record(4'321, 700, 1'003, "Gale"));
    EXPECT_EQ(f.store->read([](combat::StorageState const& s) { return s.entities.owners.at(4'321); }), 700u);
}

TEST(SecondPass, the_character_list_binds_the_local_player_by_its_trimmed_name)
{
    Bytes const list = test::join({ { 0x10 }, test::u32_le(4'321), test::name_field("Alda"), { 0x10 } });
    struct Case {
        char const* what;
        std::string local_name;
        std::optional<std::int64_t> local;
    };
    Case const cases[] = {
        { "the same name", "Alda", 4'321 },
        { "the stored name has spaces around it", "  Alda ", 4'321 },
        { "a stored name of spaces only", "   ", std::nullopt },
        { "another name", "Bren", std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        test::StoreSetup(*f.store).local_name(c.local_name);
        f.search(list);
        EXPECT_EQ(f.store->local_entity(), c.local);
        EXPECT_EQ(f.store->nickname_of(4'321).has_value(), c.local.has_value());
    }
}

TEST(SecondPass, spawns_outside_whole_messages_reach_the_spawn_decoders)
{
    Fixture f;
    test::StoreSetup(*f.store).player(700);
    test::SummonSpawnFields spawn;
    spawn.name = "Ember";
    spawn.npc_code = 999;
    spawn.parent_owner = 700;
    Bytes const player_spawn = test::player_spawn_message(4'321, "Fenn");
    // The opcodes follow a byte other than 00, as the mentions need.
    f.search(test::join({ { 0x10, 0x40, 0x36 }, test::summon_spawn_body(spawn), { 0x10 },
        Bytes(player_spawn.begin() + 1, player_spawn.end()) }));
    EXPECT_EQ(f.store->read([](combat::StorageState const& s) { return s.entities.owners.at(70'001); }), 700u);
    EXPECT_EQ(f.store->nickname_of(700), "Ember");
    EXPECT_EQ(f.store->nickname_of(4'321), "Fenn");
}

TEST(SecondPass, a_summon_spawn_names_an_owner_without_a_name)
{
    Fixture f;
    test::StoreSetup(*f.store).player(700).name(701, "Bren").player(702).mob(702, 5'000);
    StreamProcessor::summon_spawn_owner(*f.store, 700, "Ember");
    StreamProcessor::summon_spawn_owner(*f.store, 701, "Ember");
    StreamProcessor::summon_spawn_owner(*f.store, 702, "Ember");
    EXPECT_EQ(f.store->nickname_of(700), "Ember");
    EXPECT_EQ(f.store->nickname_of(701), "Bren");
    EXPECT_FALSE(f.store->nickname_of(702).has_value());
}

}
}
