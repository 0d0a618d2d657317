/*
 * Checks the supporter roster file that overrides the published roster, and the loop that reads it
 * again on every pass. The files come from a Python script that builds the format by itself, so a
 * mistake in the program's own hashing cannot cancel itself out. The first tests load a file and
 * ask the roster directly. The later ones follow it through a pass into the store and the meter
 * rows, then through removal, damage and the 15 second rhythm on a fake clock.
 */
#include "app/supporter_roster_loop.h"

#include "app/app_state.h"
#include "combat/store/party/party_write.h"
#include "combat/store/servers/servers_write.h"
#include "combat/views/dps_calculator.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/process.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ky::app {
namespace {

using namespace std::chrono_literals;

// Writes a roster file with Python's own SHA-256, from the file format alone:
// argv is the path, the kind, the salt in hex, the players as JSON
// [name, dbid, server] and bytes to append in hex.
constexpr char const* ROSTER_WRITER = R"(
import hashlib, json, struct, sys
path, kind, salt, players, tail = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3]), json.loads(sys.argv[4]), bytes.fromhex(sys.argv[5])
def key(name, dbid, server):
    if kind == 1:
        return struct.pack('<Q', dbid)
    text = name.strip().lower().encode('utf-8')
    return text if kind == 0 else text + b'\0' + struct.pack('<H', server)
hashes = [int.from_bytes(hashlib.sha256(salt + key(*player)).digest()[:8], 'little') for player in players]
with open(path, 'wb') as out:
    out.write(b'KYPR' + struct.pack('<HBB', 1, kind, len(salt)) + salt + struct.pack('<I', len(hashes)))
    out.write(b''.join(struct.pack('<Q', h) for h in hashes) + tail)
)";

// The kind decides what the script hashes after the salt: 0 takes the trimmed, lowercased name, 1
// the dbid as 8 bytes, and 2 the name, a zero byte and the server as 2 bytes. The first 8 bytes of
// each SHA-256, read as little-endian, become the entry.
void write_roster(std::filesystem::path const& folder, int kind, nlohmann::json const& players, std::string const& tail_hex = "")
{
    std::filesystem::path const path = folder / SUPPORTER_OVERRIDE_FILE;
    test::CommandResult written = test::run_command(
        { "python3", "-c", ROSTER_WRITER, path.string(), std::to_string(kind), "6b79726461", players.dump(), tail_hex }, { .with_errors = true });
    // An ASSERT leaves only the function it stands in, so after a failed script the test is marked
    // as failed but the caller still runs on.
    ASSERT_EQ(written.exit_code, 0) << written.output;
}

// One question to the roster and the answer expected. All three values are passed each time, and
// the roster's kind decides which of them count.
struct Probe {
    std::string name;
    std::uint64_t dbid;
    std::uint16_t server;
    bool supporter;
};

// The server sits in the top 16 bits and the rest in the low 48: 7 * 2^48 + 4'242 =
// 1970324836978834. That decimal number is what the dbids case lists, because the JSON text cannot
// use this constant.
constexpr std::uint64_t ON_SERVER_7 = (std::uint64_t { 7 } << 48) | 4'242;

TEST(SupporterOverride, a_roster_written_elsewhere_marks_exactly_its_players_for_each_kind)
{
    struct Case {
        char const* name;
        int kind;
        nlohmann::json players;
        std::string tail_hex;
        // Entries left once equal keys are merged. Ab and AB both become ab, so the four names of
        // the first case count as 3.
        std::size_t distinct;
        std::vector<Probe> probes;
    };
    // In the names case the dbid and server of a probe do not matter, so " aB\t" matches with 9
    // and 1'003. Accents do matter: elodie is not Élodie. The bytes appended in the dbids case lie
    // past the counted hashes and must not spoil the load.
    Case const cases[] = {
        { "names", 0, nlohmann::json::parse(R"([["Ab", 0, 0], ["AB", 0, 0], ["Élodie", 0, 0], ["\u3000김철수 ", 0, 0]])"), "", 3,
            {
                { "ab", 0, 0, true },
                { " aB\t", 9, 1'003, true },
                { "ÉLODIE", 0, 0, true },
                { "김철수", 0, 0, true },
                { "Abc", 0, 0, false },
                { "elodie", 0, 0, false },
                { "", 0, 0, false },
            } },
        { "dbids, with bytes after the hashes", 1, nlohmann::json::parse(R"([["", 77, 0], ["", 1970324836978834, 0]])"), "00ff00ff", 2,
            {
                { "anyone", 77, 0, true },
                { "", ON_SERVER_7, 0, true },
                { "anyone", 78, 1'003, false },
                { "anyone", 0, 0, false },
            } },
        { "names on servers", 2, nlohmann::json::parse(R"([["Kaelen", 0, 1003], ["Sefi", 0, 7]])"), "", 2,
            {
                { "kaelen", 0, 1'003, true },
                { "Kaelen", 0, 1'004, false },
                { "SEFI", ON_SERVER_7, 1'003, true },
                { "kaelen", ON_SERVER_7, 1'003, false },
                { "kaelen", 0, 0, false },
                { "sefi", 0, 0, false },
                { "", 0, 1'003, false },
            } },
        { "no players", 0, nlohmann::json::array(), "", 0, { { "ab", 0, 0, false } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        write_roster(folder.path(), c.kind, c.players, c.tail_hex);
        test::LogCapture log;
        std::optional<supporters::SupporterRoster> roster = load_supporter_override(folder.path());
        // The roster is dereferenced below, so a failed load has to end the test here.
        ASSERT_TRUE(roster.has_value());
        EXPECT_EQ(log.messages(logging::Level::Info),
            std::vector<std::string> { fmt::format("Supporter roster OVERRIDE in use: {} entries from {} — delete the file to go back to the published roster",
                c.distinct, (folder / SUPPORTER_OVERRIDE_FILE).string()) });
        // For names on servers, a server held in the dbid wins over the one passed beside it. Sefi
        // with ON_SERVER_7 and 1'003 is looked up on server 7 and found, while kaelen with the
        // same pair is not, although listed on 1003. With a dbid of 0 the passed server is used.
        for (Probe const& probe : c.probes) {
            SCOPED_TRACE(probe.name + " " + std::to_string(probe.dbid) + " " + std::to_string(probe.server));
            EXPECT_EQ(roster->contains(probe.name, probe.dbid, probe.server), probe.supporter);
        }
    }
}

TEST(SupporterOverride, an_unreadable_file_is_quietly_none_and_a_bad_one_is_warned_about)
{
    test::TempDir folder;
    std::filesystem::path const path = folder / SUPPORTER_OVERRIDE_FILE;
    test::LogCapture log;
    EXPECT_FALSE(load_supporter_override(folder.path()).has_value()) << "missing";
    // Something now exists at the path but cannot be read as a file, which is treated like a
    // missing one: no roster and no record.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(load_supporter_override(folder.path()).has_value()) << "a folder";
    EXPECT_TRUE(log.records().empty());

    std::filesystem::remove(path);
    // These 5 bytes begin like a roster but end inside the header, which takes 8 bytes before the
    // salt.
    test::write_file(path, "KYPR\x02");
    EXPECT_FALSE(load_supporter_override(folder.path()).has_value());
    EXPECT_EQ(log.messages(logging::Level::Warn),
        std::vector<std::string> {
            fmt::format("{} is not a supporter roster — rebuild it with `kyt-roster names.txt -o {}`", path.string(), path.string()) });
}

// Hands out a shared pointer of its own, so the roster stays alive after the read of the store has
// ended.
std::shared_ptr<supporters::SupporterRoster const> stored_roster(test::LoopApp& app)
{
    return app.world.store->read([](combat::StorageState const& state) { return state.party.supporters; });
}

// A player of the meter: a row with the name, the dbid its party roster entry
// gives (0: none) and the server the store remembers for the name (0: none).
struct Player {
    combat::EntityId entity;
    std::string name;
    std::uint64_t dbid;
    std::uint16_t server;
    bool marked;
};

TEST(SupporterRosterLoop, one_pass_marks_exactly_the_meter_rows_a_roster_written_elsewhere_lists)
{
    struct Case {
        char const* name;
        int kind;
        nlohmann::json listed;
        std::vector<Player> players;
    };
    // Bob is listed on server 7 and the store remembers 1'003 for him, yet he is marked, because
    // his dbid carries server 7. Carl is listed on 1003 but remembered on 2'012, so his row stays
    // unmarked.
    Case const cases[] = {
        { "names", 0, nlohmann::json::parse(R"([["alice", 0, 0], ["  ÉLODIE ", 0, 0]])"),
            { { 1001, "Alice", 0, 0, true }, { 1002, "Élodie", 0, 0, true }, { 1003, "Bob", 0, 0, false } } },
        { "dbids", 1, nlohmann::json::parse(R"([["", 77, 0]])"),
            { { 1001, "Alice", 77, 0, true }, { 1002, "Bob", 78, 0, false }, { 1003, "Carl", 0, 0, false } } },
        { "names on servers", 2, nlohmann::json::parse(R"([["Alice", 0, 1003], ["bob", 0, 7], ["Carl", 0, 1003]])"),
            { { 1001, "Alice", 0, 1'003, true }, { 1002, "Bob", ON_SERVER_7, 1'003, true }, { 1003, "Carl", 0, 2'012, false } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        app.state->calculator->set_target_mode("mostDamage");
        app.world.set_local(1001);
        for (Player const& player : c.players) {
            app.world.name(player.entity, player.name);
            // The players all hit the same target, so one snapshot holds a row for each of them.
            app.world.hit({ .attacker = static_cast<std::uint32_t>(player.entity), .target = 7'100 });
            // A 0 means that no entry is made, so the store knows nothing about the player here,
            // rather than knowing a dbid of 0. The server below follows the same rule.
            if (player.dbid != 0)
                test::StoreSetup(*app.world.store).party_member(player.name, combat::RosterEntry { .account_id = player.dbid });
            if (player.server != 0)
                app.world.store->servers().remember_server(player.name, player.server, true);
        }
        write_roster(app.folder.path(), c.kind, c.listed);
        SupporterRosterLoop loop(app.handle());
        // The pass is called directly, without timer or pool. It has to come before the snapshot,
        // whose rows are marked from the roster it stores.
        loop.pass(app.runtime.now());
        combat::DpsSnapshot rows = app.state->calculator->snapshot();
        for (Player const& player : c.players) {
            SCOPED_TRACE(player.name);
            ASSERT_TRUE(rows.map.contains(player.entity));
            EXPECT_EQ(rows.map.at(player.entity).is_supporter, player.marked);
        }
    }
}

TEST(SupporterRosterLoop, stores_the_override_each_pass_and_drops_it_within_one_pass_of_its_removal)
{
    test::LoopApp app;
    test::LogCapture log;
    SupporterRosterLoop loop(app.handle());
    auto const start = app.runtime.now();
    write_roster(app.folder.path(), 0, nlohmann::json::parse(R"([["Alice", 0, 0]])"));
    // The file is already in place, but without the application state the pass stores nothing,
    // logs nothing and only names its next time.
    auto now = loop.pass(start);
    EXPECT_EQ(now, start + 15s) << "before the application state";
    EXPECT_TRUE(log.records().empty());

    app.register_state();
    auto const removed = "Supporter roster override removed";
    struct Step {
        char const* name;
        std::function<void()> change;
        bool marked;
        // This and the warnings are totals since the start of the test, as the log is not cleared
        // between steps. The file turning bad raises the removals from 1 to 2 and the warnings
        // from 0 to 1. The next pass warns again but reports no removal, since the override was
        // already gone.
        std::size_t removed_lines;
        std::size_t warnings;
    };
    std::filesystem::path const path = app.folder / SUPPORTER_OVERRIDE_FILE;
    // Each step starts from what the one before it left, in the file as well as in the loop, so
    // the rows cannot be reordered freely.
    Step const steps[] = {
        { "a roster", [] {}, true, 0, 0 },
        { "the same roster again", [] {}, true, 0, 0 },
        { "the file removed", [&] { std::filesystem::remove(path); }, false, 1, 0 },
        { "still no file", [] {}, false, 1, 0 },
        { "a roster again", [&] { write_roster(app.folder.path(), 0, nlohmann::json::parse(R"([["Alice", 0, 0]])")); }, true, 1, 0 },
        { "the file turned bad", [&] { test::write_file(path, "KYPR"); }, false, 2, 1 },
        { "still bad", [] {}, false, 2, 2 },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        now = loop.pass(now);
        // The pointer is followed in the unmarked steps too: dropping the override has to leave a
        // roster without Alice in the store, not a null pointer.
        EXPECT_EQ(stored_roster(app)->contains("alice", 0, 0), step.marked);
        EXPECT_EQ(loop.override_active(), step.marked);
        EXPECT_EQ(log.count_containing(removed), step.removed_lines);
        EXPECT_EQ(log.messages(logging::Level::Warn).size(), step.warnings);
    }
    // One pass ran before the state was registered and seven ran in the steps, so the time has
    // moved by 8 * 15 = 120 seconds.
    EXPECT_EQ(now, start + 15s * (std::size(steps) + 1));
}

TEST(SupporterRosterLoop, runs_its_first_pass_at_once_and_then_every_15_seconds)
{
    test::LoopApp app;
    app.register_state();
    test::LogCapture log;
    write_roster(app.folder.path(), 0, nlohmann::json::parse(R"([["Alice", 0, 0]])"));
    auto const start = app.runtime.now();
    SupporterRosterLoop::start(app.handle());
    // Lets the started loop hand its pass to the pool. run_all then does the pass, and the second
    // run_ready lets the loop go on and set its next timer.
    app.runtime.run_ready();
    ASSERT_EQ(app.pool.pending(), 1u) << "the pass goes to the pool";
    app.pool.run_all();
    app.runtime.run_ready();
    EXPECT_TRUE(stored_roster(app)->contains("alice", 0, 0));
    EXPECT_EQ(app.runtime.next_due(), start + 15s);

    std::filesystem::remove(app.folder / SUPPORTER_OVERRIDE_FILE);
    app.runtime.advance_to(start + 15s - 1ms);
    EXPECT_EQ(app.pool.pending(), 0u);
    // No run_ready stands between this and the pool, so reaching the due time must be enough to
    // send the second pass there.
    app.runtime.advance_to(start + 15s);
    app.pool.run_all();
    app.runtime.run_ready();
    EXPECT_FALSE(stored_roster(app)->contains("alice", 0, 0));
    EXPECT_EQ(log.count_containing("Supporter roster override removed"), 1u);
    EXPECT_EQ(app.runtime.next_due(), start + 30s);
}

}
}
