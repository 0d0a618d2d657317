// The event logs as the replay tool prints them.

#include "base/clock.h"
#include "combat/store/events/events_write.h"
#include "combat/store/kda/kda_write.h"
#include "replay.h"
#include "support/child_process.h"
#include "support/store_builders.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::replay {
namespace {

// Checks the exact JSON text of events_reply, so key order, entry order and the fields printed as
// null all matter here. The in-process tests fill the store of a ReplayResult by hand with fixed
// times, and the matchup is set beside the store, not in it. The last test runs the built program
// on a written capture and looks at its exit codes and both ends of its output. Empty logs print
// as [], an absent matchup as null.
TEST(ReplayEvents, an_empty_store_has_empty_logs_and_no_pairing)
{
    ReplayResult empty;
    empty.store = std::make_shared<combat::DataStorage>();
    EXPECT_EQ(events_reply(empty), R"({"loot":[],"kda":[],"deathRecaps":[],"lootRolls":[],"blackMarket":[],"matchup":null})");
}

TEST(ReplayEvents, every_loot_entry_held_oldest_first_and_the_pairing)
{
    ReplayResult result;
    result.store = std::make_shared<combat::DataStorage>();
    // The kill entry expected below shows this mob code, 2000123, and both loot entries show this
    // map, 3001.
    test::StoreSetup(*result.store).local(1001).mob(7001, 2'000'123).map(3'001).target(7001).actor_entry(7001, combat::ActorEntry { .actor = 1001, .total = 5 });
    {
        // record_kill_loot takes no time argument, so the scoped replay time gives the entry its
        // "at". The inner block ends that time before record_items, which is handed its own.
        ScopedReplayTime time(1'760'000'000'000);
        result.store->events().record_kill_loot(7001);
    }
    // The first total seen for an item prints as "new" with the whole amount gained, here 3. It is
    // 500 ms later than the kill, so it must print second.
    result.store->events().record_items({ combat::ItemTotal { 3, 100'000'001, 0 } }, 1'760'000'000'500);
    // The two kind bytes print as decimal numbers: 0x0A, 0x01 becomes [10,1].
    result.matchup = combat::Matchup { { 0x0A, 0x01 }, { { 1001, 2 }, { 1002, 1 } } };
    EXPECT_EQ(events_reply(result),
        R"({"loot":[{"kind":"kill","at":1760000000000,"entity":7001,"mob":2000123,"byYou":true,"byParty":false,"atPlace":{"map":3001,"dungeon":0,"content":0,"contentState":0}},)"
        R"({"kind":"items","at":1760000000500,"items":[{"item":100000001,"total":3,"change":"new","gained":3}],"atPlace":{"map":3001,"dungeon":0,"content":0,"contentState":0}}],)"
        R"("kda":[],"deathRecaps":[],"lootRolls":[],"blackMarket":[],"matchup":{"kind":[10,1],"servers":[{"server":1001,"side":2},{"server":1002,"side":1}]}})");
}

TEST(ReplayEvents, the_kill_log_and_the_death_recaps_oldest_first)
{
    ReplayResult result;
    result.store = std::make_shared<combat::DataStorage>();
    // Only a name is stored for 2001, so the victim's other fields print as null.
    test::StoreSetup(*result.store).local(1001).player(2001).name(2001, "Gale");
    (void)result.store->kda().record_death(2001, 1001, 1003, 1'760'000'000'000);
    auto recap = result.store->kda().build_death_recap(combat::KillerInfo { "Gale", "Dawn", 2001, 1003 }, 1'760'000'005'000);
    ASSERT_TRUE(recap);
    // The death then shows in two logs with the same time: as seq 2 in "kda", without a victim,
    // and in "deathRecaps" with its killer.
    result.store->kda().record_own_death(std::move(*recap));
    EXPECT_EQ(events_reply(result),
        R"({"loot":[],"kda":[{"at":1760000000000,"seq":1,"kind":"kill","amount":null,"abyss":null,"week":null,"limit":null,"victim":{"name":"Gale","serverId":null,"class":null,"level":null,"legion":null,"abyssGrade":null}},)"
        R"({"at":1760000005000,"seq":2,"kind":"death","amount":null,"abyss":null,"week":null,"limit":null,"victim":null}],)"
        R"("deathRecaps":[{"at":1760000005000,"killer":{"name":"Gale","serverId":1003,"legion":"Dawn","class":null,"level":null,"gearScore":null,"combatPower":null,"abyssGrade":null},)"
        R"("damage":0,"hits":0,"durationMs":null,"dps":null,"skills":[],"assists":[]}],"lootRolls":[],"blackMarket":[],"matchup":null})");
}

TEST(ReplayEvents, loot_rolls_and_market_pages_are_printed_with_their_packet_times)
{
    ReplayResult result;
    result.store = std::make_shared<combat::DataStorage>();
    result.store->events().record_loot_roll(
        combat::LootRoll { .type = combat::LootRollType::Open, .roll_id = "00112233aabbccdd", .item_id = 100'000'001, .count = 1, .ends_at = 1'760'000'060'000 },
        1'760'000'000'000);
    std::string const reply = events_reply(result);
    // "at" must be the packet time passed as the second argument, not ends_at, which is 60 seconds
    // later.
    EXPECT_NE(reply.find(R"("lootRolls":[{"at":1760000000000,)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("blackMarket":[],"matchup":null})"), std::string::npos) << reply;
}

TEST(ReplayEvents, the_program_prints_one_json_object_and_takes_no_other_reply)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--events", path.string() });
    EXPECT_EQ(printed.exit_code, 0);
    // The fight has no loot and announces no pairing.
    EXPECT_TRUE(printed.output.starts_with(R"({"loot":[],"kda":)")) << printed.output;
    EXPECT_TRUE(printed.output.ends_with(R"(,"matchup":null})"
                                         "\n"))
        << printed.output;
    // The first element names its vector type so that the compiler can deduce the list's type; the
    // bare braces after it convert to the same type.
    for (std::vector<std::string> bad : { std::vector<std::string> { "--events", "--identity" }, { "--counters", "--events" },
             { "--events", "--snapshot", "allTargets" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        // The capture path goes last, so "allTargets" stays the value of --snapshot.
        argv.push_back(path.string());
        test::CommandResult refused = test::run_command(argv);
        EXPECT_EQ(refused.exit_code, 2) << bad[0];
        EXPECT_EQ(refused.output, "");
    }
}

}
}
