// The entry ledger through the replay tool: a capture in a dungeon leaves
// entry_ledger.json behind, and a later capture that only tells who the player
// is gets the dungeon back from it, as a restarted meter does.

#include "base/hex.h"
#include "combat/store/ledger/ledger_write.h"
#include "replay.h"
#include "support/child_process.h"
#include "support/identity_records.h"
#include "support/ledger_messages.h"
#include "support/server_capture.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ky::replay {
namespace {

// Capture start in milliseconds since the Unix epoch. Message times are offsets added to it, so
// the map load at 3,400 is stamped 1,760,000,003,400 in the ledger.
constexpr std::int64_t START_MS = 1'760'000'000'000;
constexpr std::uint32_t PLAYER = 1'001;
constexpr std::uint32_t DUNGEON = 650'000;
constexpr std::int64_t MAP_LOAD_MS = 3'400; // from the first packet

// The local player's self record, which binds it.
test::TimedMessage binding(std::int64_t at, std::uint32_t entity = PLAYER)
{
    return { at, test::frame(test::self_record({ .entity = entity, .name = "Kaelen" })) };
}

// The dungeon: the player, the map load and one spawn.
std::vector<test::TimedMessage> in_the_dungeon()
{
    // The binding comes before the map load, so the player is already known when the dungeon is
    // entered. The drop test further down plays the opposite order. The times here are repeated in
    // expected_file(), so change both together.
    return { binding(3'300), { MAP_LOAD_MS, test::ledger_map_load(DUNGEON) }, { 3'500, test::ledger_spawn(7'001) } };
}

// A default Zones, with no map and dungeon 0, is what the tests expect when nothing was read back
// from the file.
struct Zones {
    std::optional<std::int32_t> map;
    std::int32_t dungeon { 0 };
    bool operator==(Zones const&) const = default;
};

Zones zones_of(ReplayResult const& result)
{
    // Both ids are copied out inside the read callback, so the result holds no reference into the
    // store's state.
    return result.store->read([](combat::StorageState const& state) { return Zones { state.zones.current_map_id, state.zones.current_dungeon_id }; });
}

std::string expected_file()
{
    // The whole text is compared, so key order and spacing count too. Doubled braces are fmt's
    // escape for a literal brace. Times are absolute: the spawn at 3,500 appears as
    // 1,760,000,003,500.
    return fmt::format(R"({{"local_id":{},"map_id":{},"roster_dungeon":0,"map_load":[{},"{}"],"roster":null,"run":null,"spawns":[[{},"{}"]]}})", PLAYER,
        DUNGEON, START_MS + MAP_LOAD_MS, hex_lower(test::ledger_map_load(DUNGEON)), START_MS + 3'500, hex_lower(test::ledger_spawn(7'001)));
}

class ReplayLedger : public ::testing::Test {
protected:
    // Replays `messages` from `start_ms` on with the ledger file.
    ReplayResult replay(std::int64_t start_ms, std::vector<test::TimedMessage> const& messages)
    {
        auto const capture = folder / "capture.pcap";
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(test::write_server_capture(capture, start_ms, messages));
        ReplayOptions options;
        // Every replay of a test gets the same ledger path, so a second replay finds what the
        // first one left there.
        options.ledger_file = ledger;
        auto result = run_pcap(capture, options);
        EXPECT_TRUE(result);
        return std::move(*result);
    }

    // Must stay above `ledger`: members are initialised in declaration order and the path is built
    // from this folder. gtest makes a new fixture object for each test, so no ledger leaks from
    // one test into another.
    test::TempDir folder;
    std::filesystem::path ledger { folder / "entry_ledger.json" };
};

TEST_F(ReplayLedger, a_capture_in_a_dungeon_writes_the_file)
{
    replay(START_MS, in_the_dungeon());
    ASSERT_TRUE(std::filesystem::exists(ledger));
    EXPECT_EQ(test::read_file(ledger), expected_file());
}

TEST_F(ReplayLedger, a_capture_that_only_binds_the_player_gets_the_dungeon_back)
{
    replay(START_MS, in_the_dungeon());
    // Ten minutes later, with the self record as the only message: the dungeon can come from
    // nowhere but the file.
    ReplayResult const later = replay(START_MS + 600'000, { binding(3'300) });
    // The parentheses around the braced value keep the preprocessor from splitting it at its comma
    // into two macro arguments.
    EXPECT_EQ(zones_of(later), (Zones { DUNGEON, DUNGEON }));
    auto const kept = later.store->ledger().with_ledger([](combat::EntryLedger& entry_ledger) { return entry_ledger.current().messages().size(); });
    EXPECT_EQ(kept, 2u); // the map load and the spawn
    EXPECT_EQ(test::read_file(ledger), expected_file()); // written again after the read-back
}

TEST_F(ReplayLedger, the_file_ages_against_the_first_packet)
{
    // The two cases sit on either side of the limit: an age of exactly 9,000,000 ms (2.5 hours) is
    // still read, one millisecond more is not. The binding arrives 3,300 ms after the start, so if
    // the age were taken there, the first case would already be 9,003,300 ms old and fail.
    struct Case {
        char const* name;
        std::int64_t start_ms; // of the second capture
        bool read;
    } const cases[] = {
        { "9,000,000 ms after the map load", START_MS + MAP_LOAD_MS + 9'000'000, true },
        { "9,000,001 ms after the map load", START_MS + MAP_LOAD_MS + 9'000'001, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round records the dungeon again, since the rounds share one folder and the one
        // before has already used the file.
        replay(START_MS, in_the_dungeon());
        // The later capture runs for seconds more; only its first packet counts.
        ReplayResult const later = replay(c.start_ms, { binding(3'300) });
        EXPECT_EQ(zones_of(later), c.read ? (Zones { DUNGEON, DUNGEON }) : Zones {});
        // A file that is too old is not merely ignored: it is gone after the replay.
        EXPECT_EQ(std::filesystem::exists(ledger), c.read);
    }
}

TEST_F(ReplayLedger, another_players_file_is_dropped_and_removed)
{
    replay(START_MS, in_the_dungeon());
    // The file carries local_id 1001 while this capture binds 1002. The age is well inside the
    // limit, so the differing player is what decides.
    ReplayResult const later = replay(START_MS + 600'000, { binding(3'300, PLAYER + 1) });
    EXPECT_EQ(zones_of(later), Zones {});
    EXPECT_FALSE(std::filesystem::exists(ledger));
}

TEST_F(ReplayLedger, a_map_load_before_the_player_is_known_drops_the_file)
{
    replay(START_MS, in_the_dungeon());
    // The map load at 3,300 precedes the binding at 3,400, the reverse of in_the_dungeon(). It
    // enters 650001, so old and new entries can be told apart.
    ReplayResult const later = replay(START_MS + 600'000, { { 3'300, test::ledger_map_load(DUNGEON + 1) }, binding(3'400) });
    EXPECT_NE(later.store->read([](combat::StorageState const& state) { return state.zones.current_map_id; }), std::optional<std::int32_t>(DUNGEON));
    // The comma at the end of the searched text makes the id match as a whole number and not as
    // the start of a longer one.
    EXPECT_NE(test::read_file(ledger).find(fmt::format(R"("map_id":{},)", DUNGEON + 1)), std::string::npos); // the new entry's
}

TEST_F(ReplayLedger, the_program_takes_the_file_beside_any_reply)
{
    auto const capture = folder / "capture.pcap";
    ASSERT_TRUE(test::write_server_capture(capture, START_MS, in_the_dungeon()));
    // --ledger is combined with --identity here to show that it does not count as a reply of its
    // own; the file must still equal the one from the in-process replay.
    test::CommandResult run = test::run_command({ KY_REPLAY_PROGRAM, "--ledger", ledger.string(), "--identity", capture.string() });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.output.starts_with("{\"localEntity\":1001,")) << run.output;
    EXPECT_EQ(test::read_file(ledger), expected_file());
    // The capture path is appended to both lists. After a lone --ledger it stands where the
    // option's value belongs, which leaves no capture; the second list gives the option twice.
    // Both must end with exit code 2.
    for (std::vector<std::string> bad : { std::vector<std::string> { "--ledger" }, { "--ledger", "a", "--ledger", "b" } }) {
        std::vector<std::string> argv { KY_REPLAY_PROGRAM };
        argv.insert(argv.end(), bad.begin(), bad.end());
        argv.push_back(capture.string());
        EXPECT_EQ(test::run_command(argv).exit_code, 2);
    }
}

}
}
