/*
 * Checks which server ids are valid, how servers are remembered by name, and how the local
 * player's own server is found. A server can be set directly, remembered for a name or taken from
 * the party roster, and the tests fix which source wins. Names are compared without outer blanks,
 * and 0 stands for an unknown server.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/servers/servers.h"
#include "combat/store/servers/servers_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::combat {
namespace {

using test::StoreSetup;

// The ids sit at the edges of the accepted ranges: 1058 passes and 1059 fails, 1109 passes and
// 1110 fails, 1323 passes and 1324 fails.
TEST(Servers, valid_server_ids)
{
    for (std::uint32_t id : { 1001u, 1058u, 1101u, 1109u, 1205u, 1323u, 1406u, 1510u, 2001u, 2058u, 2510u })
        EXPECT_TRUE(is_valid_server_id(id)) << id;
    for (std::uint32_t id : { 0u, 999u, 1000u, 1059u, 1100u, 1110u, 1206u, 1324u, 1407u, 1511u, 1600u, 1901u, 2511u, 3001u, 65535u })
        EXPECT_FALSE(is_valid_server_id(id)) << id;
}

// An invalid id such as 1059 is ignored, but 0 is accepted and clears the server. The name noted
// beside it is trimmed and outlives the clearing.
TEST(Servers, own_server_is_noted_with_the_local_name)
{
    DataStorage store;
    StoreSetup(store).local_name(" Alda ");
    store.servers().set_own_server(1059);
    EXPECT_EQ(store.servers().own_server_id(), 0);
    store.servers().set_own_server(1012);
    EXPECT_EQ(store.servers().own_server_id(), 1012);
    store.servers().set_own_server(0);
    EXPECT_EQ(store.servers().own_server_id(), 0);
    store.read([](StorageState const& s) { EXPECT_EQ(s.identity.own_server_name, "Alda"); });
}

TEST(Servers, remembered_names_are_trimmed_so_lookups_find_them)
{
    DataStorage store;
    store.servers().remember_server("  Bren ", 1003, false);
    store.servers().remember_server("Cato", 0, false);
    EXPECT_EQ(store.servers().server_of_name("Bren"), 1003);
    EXPECT_EQ(store.servers().server_of_name(" Bren"), 1003);
    EXPECT_EQ(store.servers().server_of_name("Cato"), 0);
}

// The later sighting at 1012 can't replace the confirmed 1003, though its name has a leading
// blank. "Bren" has no confirmed server, so the sighting counts.
TEST(Servers, a_confirmed_server_stands_against_unconfirmed_sightings)
{
    DataStorage store;
    store.servers().remember_server("Alda", 1003, true);
    store.servers().remember_server_unconfirmed(" Alda", 1012);
    store.servers().remember_server_unconfirmed("Bren", 1012);
    EXPECT_EQ(store.servers().server_of_name("Alda"), 1003);
    EXPECT_EQ(store.servers().server_of_name("Bren"), 1012);
}

// At the limit "new" is dropped and reads as 0, while "n7" is already known and moves from 1001 to
// 1002.
TEST(Servers, at_ten_thousand_names_only_known_names_change)
{
    DataStorage store;
    test::StoreSetup setup(store);
    for (int i = 0; i < 10'000; ++i)
        setup.server("n" + std::to_string(i), 1001);
    store.servers().remember_server("new", 1002, false);
    store.servers().remember_server("n7", 1002, false);
    EXPECT_EQ(store.servers().server_of_name("new"), 0);
    EXPECT_EQ(store.servers().server_of_name("n7"), 1002);
}

// For the local name the answer is a present 0 and not nullopt, even though own_server_id() finds
// the remembered 1003. Another unknown name gives nullopt.
TEST(Servers, the_local_name_answers_the_own_server_even_when_unknown)
{
    DataStorage store;
    StoreSetup(store).local_name("Alda");
    store.servers().remember_server("Alda", 1003, false);
    EXPECT_EQ(store.servers().server_of_name_or_self(" Alda "), std::optional<std::uint16_t>(0));
    EXPECT_EQ(store.servers().own_server_id(), 1003);
    EXPECT_EQ(store.servers().server_of_name_or_self("Bren"), std::nullopt);
}

// In the first case 1012 has three members against two for 1003, and the 0 of "E" has no vote.
// With two each, the smaller id 1003 wins. An entry under the local name beats any majority.
TEST(Servers, fallback_takes_the_roster)
{
    struct Member {
        std::string name;
        std::uint16_t server;
    };
    struct Case {
        char const* name;
        std::vector<Member> roster;
        std::uint16_t expected;
    };
    Case const cases[] = {
        { "most members win", { { "A", 1003 }, { "B", 1003 }, { "C", 1012 }, { "D", 1012 }, { "E", 0 }, { "F", 1012 } }, 1012 },
        { "a tie goes to the smallest id", { { "A", 1012 }, { "B", 1012 }, { "C", 1003 }, { "D", 1003 }, { "E", 0 } }, 1003 },
        { "the local player's own entry first", { { "A", 1003 }, { "B", 1003 }, { "Alda", 1501 } }, 1501 },
        { "no member with a server", { { "A", 0 } }, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        StoreSetup(store).local_name("Alda ");
        for (Member const& member : c.roster) {
            RosterEntry entry;
            entry.server = member.server;
            StoreSetup(store).party_member(member.name, entry);
        }
        EXPECT_EQ(store.servers().own_server_with_fallback(), c.expected);
    }
    // A server set directly comes before the roster.
    DataStorage own;
    StoreSetup(own).party_member("A", RosterEntry { .server = 1003 });
    own.servers().set_own_server(1020);
    EXPECT_EQ(own.servers().own_server_with_fallback(), 1020);
}

}
}
