/*
 * Feeds hand-built wire messages to the decoders for world and login traffic and checks what comes
 * out. Some tests call a decoder directly on a message and compare the returned optional, which
 * pins down the accepted ranges and layouts. Others send messages through a dispatcher over a
 * fresh store and then look at the store, the row counters, the log lines or the server moves
 * passed on. The recorded server moves live in one static vector shared by the tests, so a test
 * that reads them has to clear them first. Most tests are tables of named cases run in a loop,
 * with the case name put in the failure trace.
 */
#include "base/clock.h"
#include "capture/messages/login_messages.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/messages/timed_event.h"
#include "capture/messages/world_decoders.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "support/log_capture.h"
#include "support/wire.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// Milliseconds since 1970: this is 05:46:40 UTC on 2025-12-06. Tests that need a sequence add
// offsets to it, so `WORLD_TIME + 1'000` is one second later.
constexpr std::int64_t WORLD_TIME = 1'765'000'000'000;
constexpr combat::EntityId BOSS = 7'001;

// The standard table over a fresh store, one direction's dispatcher.
struct World {
    // Must stay declared before the dispatcher. Members are initialised in order of declaration,
    // and the dispatcher's initialiser reads this pointer.
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>() };

    // Delivers one complete message as if it had arrived in the stream at the given time. Tests
    // where order in time does not matter leave the time at its default, which gives several sends
    // the same instant.
    void send(Bytes const& message, std::int64_t at = WORLD_TIME)
    {
        // The replay clock is held until send returns, so code that asks the clock and code that
        // uses the passed time agree. The cast to unsigned means the time must not be negative.
        ScopedReplayTime now(static_cast<std::uint64_t>(at));
        dispatcher.message(message, MessagePlace::Stream, at);
    }

    // Records applied by the rows of this name.
    std::uint64_t decoded(std::string_view name)
    {
        // Sums over the whole table, because nothing here requires a row name to be unique. A name
        // that matches no row gives 0 as well, so an expected 0 depends on the name being spelled
        // as in the table.
        std::uint64_t total = 0;
        for (KindRow const& row : dispatcher.kinds().rows())
            total += row.name == name ? row.counters.decoded : 0;
        return total;
    }
};

// The server moves handed to the capture side.
std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 4>>>& followed()
{
    // Built on first use and kept until the process ends. Entries from one case are therefore
    // still there in the next unless they are cleared.
    static std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 4>>> moves;
    return moves;
}

// Has the signature of the dispatcher's follow_server_move hook and stores its arguments in
// arrival order, so a test can see both whether the hook ran and how often.
void record_move(std::uint16_t port, std::array<std::uint8_t, 4> address) { followed().emplace_back(port, address); }

TEST(WorldDecoders, hp_update_needs_a_spawn_entity_and_a_plausible_maximum)
{
    struct Case {
        char const* name;
        std::uint32_t entity;
        std::uint32_t current;
        std::uint32_t max;
        bool decoded;
    };
    // Both limits are tested from either side: entities from 100 to 9,999,999 pass, and so do
    // maximums up to 50,000,000 that are not 0. The refused rows break one limit at a time, so a
    // failure points to the check that moved.
    Case const cases[] = {
        { "entity 99", 99, 10, 100, false },
        { "entity 100", 100, 10, 100, true },
        { "entity 9,999,999", 9'999'999, 10, 100, true },
        { "entity 10,000,000", 10'000'000, 10, 100, false },
        { "maximum 0", 5'000, 10, 0, false },
        { "maximum 50,000,000", 5'000, 10, 50'000'000, true },
        { "maximum 50,000,001", 5'000, 10, 50'000'001, false },
        { "current HP 0 is passed on", 5'000, 0, 1'000, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const update = decode_hp_update(make_message(test::hp_update_message(c.entity, c.current, c.max)));
        // ASSERT rather than EXPECT, since the next check dereferences the optional. A failure
        // here ends the whole test, and later cases do not run.
        ASSERT_EQ(update.has_value(), c.decoded);
        if (c.decoded)
            EXPECT_EQ(*update, (HpUpdate { c.entity, c.current, c.max }));
    }
}

TEST(WorldDecoders, hp_update_gives_the_store_the_maximum_and_a_death_at_zero)
{
    World world;
    world.send(test::hp_update_message(5'000, 600, 1'000));
    EXPECT_EQ(world.store->hp().spawn_max_hp_of(5'000), 1'000);
    // A maximum past the limit never reaches the store.
    world.send(test::hp_update_message(5'001, 600, 50'000'001));
    EXPECT_EQ(world.store->hp().spawn_max_hp_of(5'001), std::nullopt);
    // A varint cut short is no record.
    Bytes cut = test::hp_update_message(5'002, 600, 1'000);
    // The top bit of a varint byte announces another byte. Setting it on the last byte makes the
    // number run past the end of the message while the length stays the same.
    cut.back() |= 0x80;
    world.send(cut);
    EXPECT_EQ(world.store->hp().spawn_max_hp_of(5'002), std::nullopt);
    // Three messages were sent and one counted: a record refused for its maximum or for a
    // truncated varint must leave the decoded counter alone as well as the store.
    EXPECT_EQ(world.decoded("hp update"), 1u);
}

TEST(WorldDecoders, stagger_gauge_tails)
{
    struct Case {
        char const* name;
        Bytes message;
        std::optional<StaggerReport> report;
    };
    // The rows separate the two things a gauge needs. The tail of ten bytes starts with 03 01 but
    // is one byte too short; the tail of eleven has the length but not the marker. `Bytes(11,
    // 0x01)` needs its parentheses, as braces would make a vector of two bytes.
    Case const cases[] = {
        { "00 03 02 is a broken gauge", test::stagger_broken_message(BOSS), StaggerBroken { BOSS } },
        { "01 03 02 is nothing", test::stagger_tail_message(BOSS, { 0x01, 0x03, 0x02 }), std::nullopt },
        { "1,000 and 400", test::stagger_gauge_message(BOSS, 1'000, 400, 2), StaggerGauge { BOSS, 1'000, 400, 2 } },
        { "a gauge a byte short", test::stagger_tail_message(BOSS, { 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0 }), std::nullopt },
        { "a gauge without 03 01", test::stagger_tail_message(BOSS, Bytes(11, 0x01)), std::nullopt },
        { "another kind", test::hp_update_message(BOSS, 1, 2), std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole optionals, so one check covers the kind of report, its values and the
        // case of no report.
        EXPECT_EQ(parse_stagger_gauge(make_message(c.message)), c.report);
    }
}

TEST(WorldDecoders, gauge_reports_and_a_break_make_a_stagger_window)
{
    World world;
    // The order matters: a full gauge, then 400 of 1,000 left, then the break. The three are a
    // second apart and lie inside the five seconds asked for below.
    world.send(test::stagger_gauge_message(BOSS, 1'000, 1'000, 2), WORLD_TIME);
    world.send(test::stagger_gauge_message(BOSS, 1'000, 400, 2), WORLD_TIME + 1'000);
    world.send(test::stagger_broken_message(BOSS), WORLD_TIME + 2'000);
    auto const windows = world.store->stagger().stagger_windows(WORLD_TIME, WORLD_TIME + 5'000);
    // Stops the test on an empty result, because front() on an empty vector is undefined.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().max, 1'000u);
    EXPECT_EQ(windows.front().ended, combat::StaggerEnd::Break);
}

TEST(WorldDecoders, only_a_kill_notice_of_kind_7_ends_a_stagger_window)
{
    struct Case {
        char const* name;
        std::uint8_t opcode_low;
        combat::StaggerEnd ended;
    };
    // The two messages differ in the low opcode byte alone; target and kind are the same. With
    // 0x41 the window is still reported, but as ended by the end of the fight and not by the
    // despawn.
    Case const cases[] = {
        { "41 36 kind 7 leaves it open", 0x41, combat::StaggerEnd::FightEnd },
        { "42 36 kind 7 ends it", 0x42, combat::StaggerEnd::Despawn },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that a window left open by the first cannot show up in the
        // second.
        World world;
        world.send(test::stagger_gauge_message(BOSS, 1'000, 1'000, 2), WORLD_TIME);
        world.send(test::stagger_gauge_message(BOSS, 1'000, 700, 2), WORLD_TIME + 1'000);
        world.send(test::despawn_notice_message(c.opcode_low, BOSS, 7), WORLD_TIME + 2'000);
        auto const windows = world.store->stagger().stagger_windows(WORLD_TIME, WORLD_TIME + 5'000);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows.front().ended, c.ended);
    }
}

TEST(WorldDecoders, a_kill_notice_of_kind_3_puts_the_target_among_the_killed)
{
    // Both opcodes must count as a kill with kind 3, unlike the stagger test above, where kind 7
    // has an effect with 0x42 alone.
    for (std::uint8_t opcode_low : { 0x41, 0x42 }) {
        // A std::uint8_t is streamed as a character, so a failure trace shows A for 0x41 and B for
        // 0x42.
        SCOPED_TRACE(opcode_low);
        World world;
        world.send(test::despawn_notice_message(opcode_low, BOSS, 3));
        // A second target with kind 5 is the counter-example. It has its own id, so the kill of
        // the first target cannot hide a wrong entry.
        world.send(test::despawn_notice_message(opcode_low, BOSS + 1, 5));
        // The lambda returns the set by value, so the checks below work on a copy and not on state
        // that belongs to the store.
        auto const killed = world.store->read([](combat::StorageState const& state) { return state.targets.killed; });
        EXPECT_TRUE(killed.contains(BOSS));
        EXPECT_FALSE(killed.contains(BOSS + 1));
    }
}

TEST(WorldDecoders, server_moves_are_followed_only_to_an_ipv4_address)
{
    struct Case {
        char const* name;
        Bytes message;
        std::optional<std::pair<std::uint16_t, std::array<std::uint8_t, 4>>> follows;
    };
    using Move = std::pair<std::uint16_t, std::array<std::uint8_t, 4>>;
    Case const cases[] = {
        { "10.0.0.1 port 7777", test::server_move_message("10.0.0.1", 7'777), Move { 7'777, { 10, 0, 0, 1 } } },
        { "two dots", test::server_move_message("10.0.0001", 7'777), std::nullopt },
        { "port 0", test::server_move_message("10.0.0.1", 0), std::nullopt },
        { "a part above 255", test::server_move_message("10.0.0.256", 7'777), std::nullopt },
        { "an empty part", test::server_move_message("10..0.123", 7'777), std::nullopt },
        { "a leading zero", test::server_move_message("10.0.0.01", 7'777), std::nullopt },
        { "a letter", test::server_move_message("10.0.0.a", 7'777), std::nullopt },
        { "no port", test::without_last(test::server_move_message("10.0.0.1", 7'777), 2), std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the move followed in the first case would still be in the vector and the
        // refused cases would fail.
        followed().clear();
        World world;
        // Has to be set before the send, because the hook runs while the message is being
        // dispatched.
        world.dispatcher.state().follow_server_move = record_move;
        world.send(c.message);
        if (c.follows) {
            // Exactly one entry: a move handed over twice fails here too.
            ASSERT_EQ(followed().size(), 1u);
            EXPECT_EQ(followed().front(), *c.follows);
        } else {
            EXPECT_TRUE(followed().empty());
        }
    }
}

TEST(WorldDecoders, a_server_move_is_logged_and_a_text_that_is_no_address_is_said_so)
{
    // Created before the messages are sent, so that their log lines are captured.
    test::LogCapture log;
    World world;
    world.dispatcher.state().follow_server_move = record_move;
    world.send(test::server_move_message("10.0.0.1", 7'777));
    world.send(test::server_move_message("300.1.1.1", 7'777));
    std::vector<std::string> const info = log.messages(logging::Level::Info);
    // Searches for the line, which lets other Info lines appear beside it. The warnings below are
    // compared as a whole list, so a second warning would fail the test.
    EXPECT_NE(std::find(info.begin(), info.end(), "server move: the game goes to 10.0.0.1:7777"), info.end());
    std::vector<std::string> const warnings = log.messages(logging::Level::Warn);
    EXPECT_EQ(warnings, std::vector<std::string> { "server move: '300.1.1.1' is no IPv4 address; the move is not followed" });
}

TEST(WorldDecoders, parse_ipv4_reads_four_dotted_numbers)
{
    struct Case {
        char const* text;
        std::optional<std::array<std::uint8_t, 4>> address;
    };
    // Four parts, none empty, none above 255 and none with a leading zero. A part that is just "0"
    // is fine, as in the first row. The empty part is tried at the end and at the start, since a
    // loop over the dots can miss either.
    Case const cases[] = {
        { "10.0.0.1", std::array<std::uint8_t, 4> { 10, 0, 0, 1 } },
        { "255.255.255.255", std::array<std::uint8_t, 4> { 255, 255, 255, 255 } },
        { "1.2.3", std::nullopt },
        { "1.2.3.4.5", std::nullopt },
        { "1.2.3.", std::nullopt },
        { ".1.2.3", std::nullopt },
        { "1.2.3.1000", std::nullopt },
        { "01.2.3.4", std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ipv4(c.text), c.address);
    }
}

TEST(WorldDecoders, login_record_layouts)
{
    struct Case {
        char const* name;
        test::LoginRecordFields fields;
        bool decoded;
    };
    // Takes default fields, applies one change and returns the result. A row then shows nothing
    // but what sets it apart from a valid record.
    auto with = [](auto change) {
        test::LoginRecordFields fields;
        change(fields);
        return fields;
    };
    // The limits in numbers: 8 trailing bytes pass and 9 do not, and an entity of 2^31, the first
    // value beyond a signed 32-bit integer, is refused. The last row states 1,000 entries that the
    // message does not contain, so the decoder must check the count against the bytes left.
    Case const cases[] = {
        { "plain", {}, true },
        { "8 bytes after the entity", with([](auto& f) { f.trailing = 8; }), true },
        { "9 bytes after the entity", with([](auto& f) { f.trailing = 9; }), false },
        { "no skipped blocks", with([](auto& f) { f.skipped_bytes = f.skipped_entries = f.more_bytes = 0; }), true },
        { "the u16 at 16 not zero", with([](auto& f) { f.zero = 1; }), false },
        { "an entity of 2^31", with([](auto& f) { f.entity = 0x8000'0000u; }), false },
        { "a skipped count past the end", with([](auto& f) { f.stated_entries = 1'000; }), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const record = decode_login_record(make_message(test::login_record_message(c.fields)));
        ASSERT_EQ(record.has_value(), c.decoded);
        if (c.decoded)
            EXPECT_EQ(*record, (LoginRecord { c.fields.key, c.fields.entity }));
    }
}

TEST(WorldDecoders, login_binds_the_entity_and_keeps_the_character_key)
{
    World world;
    world.send(test::login_started_message());
    EXPECT_EQ(world.decoded("login started"), 1u);
    // The started message must not be counted as a login record; the two are separate rows with
    // separate counters.
    EXPECT_EQ(world.decoded("login record"), 0u);
    test::LoginRecordFields const fields { .key = test::character_key(1'003, 77), .entity = 12'345 };
    world.send(test::login_record_message(fields));
    // Both values come out of a single read, so they belong to the same state of the store.
    auto const [key, entity] = world.store->read([](combat::StorageState const& state) {
        return std::pair { state.identity.login_character_key, state.identity.local_entity };
    });
    EXPECT_EQ(key, test::character_key(1'003, 77));
    EXPECT_EQ(entity, 12'345);
}

TEST(WorldDecoders, short_records_of_the_world_are_refused)
{
    struct Case {
        char const* name;
        // Here the flag means that the row's expectation held, not that the message was decoded.
        // Rows that expect a refusal negate the result, which is why the loop demands true
        // throughout.
        bool decoded;
    };
    auto zone = [](Bytes const& message) { return decode_zone_change(make_message(message)).has_value(); };
    auto map = [](Bytes const& message) { return decode_map_load(make_message(message)).has_value(); };
    // One byte less than the 8 that the map load row above it in length needs, so this marks the
    // lower bound.
    Bytes const map_short = test::message(0x3621, Bytes(7, 0x01));
    Case const cases[] = {
        { "zone change with 0", zone(test::zone_change_message(0)) },
        { "zone change with 1", !zone(test::zone_change_message(1)) },
        { "zone change without body", !zone(test::message(0x3623)) },
        { "map load of 8 bytes", map(test::map_load_message(1'100)) },
        { "map load of 7 bytes", !map(map_short) },
        { "party scope with one body byte", !decode_entity_record(make_message(test::message(0x3806, Bytes { 0x05 }))).has_value() },
        { "own stats with two body bytes", decode_entity_record(make_message(test::own_stats_message(5, 1))).has_value() },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.decoded);
    }
    // 3,000,000,001 is larger than the 2,147,483,647 of a signed 32-bit integer, so this fails if
    // the map id passes through a signed type.
    EXPECT_EQ(*decode_map_load(make_message(test::map_load_message(3'000'000'001u))), 3'000'000'001u);
}

TEST(WorldDecoders, dungeon_state_fields_and_ranges)
{
    struct Case {
        char const* name;
        test::DungeonStateFields fields;
        bool decoded;
    };
    // The state is accepted at 9 and refused at 0 and 10. Dungeon and time must not be 0, while a
    // deadline of 0 is valid and has to come through unchanged.
    Case const cases[] = {
        { "plain", {}, true },
        { "dungeon 0", { .dungeon = 0 }, false },
        { "state 0", { .state = 0 }, false },
        { "state 9", { .state = 9 }, true },
        { "state 10", { .state = 10 }, false },
        { "at 0", { .at = 0 }, false },
        { "a deadline of 0", { .deadline = 0 }, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const state = decode_dungeon_state(make_message(test::dungeon_state_message(c.fields)));
        ASSERT_EQ(state.has_value(), c.decoded);
        if (c.decoded)
            EXPECT_EQ(*state, (combat::DungeonState { c.fields.at, c.fields.deadline, c.fields.dungeon, c.fields.state }));
    }
    // A default message is valid, as the first row shows, so the missing last byte is the sole
    // reason for the refusal.
    Bytes cut = test::dungeon_state_message({});
    cut.pop_back();
    EXPECT_FALSE(decode_dungeon_state(make_message(cut)).has_value());
}

TEST(WorldDecoders, timed_event_lines)
{
    constexpr std::int64_t NOON = 1'765'022'400'000; // 2025-12-06 12:00:00 UTC
    struct Case {
        char const* name;
        Bytes message;
        char const* line;
    };
    // The time -1 must print as 23:59:59 of the day before: milliseconds are rounded down to the
    // second, where a plain division would round towards zero and give 1970. Times print as dates
    // up to the last millisecond of year 9999, and one millisecond later as the bare number. Of
    // four times, three are printed, and with none the line still ends in a colon and a space.
    Case const cases[] = {
        { "Shugo Festival of the Asmodians", test::timed_event_message(1, 210'123, 2, { NOON }),
            "Shugo Festival (Asmodian) 210123 kind 1 state 2: 2025-12-06 12:00:00 UTC" },
        { "Dimensional Invasion of the Elyos", test::timed_event_message(4, 20'000, 1, { NOON, NOON + 61'000 }),
            "Dimensional Invasion (Elyos) 20000 kind 4 state 1: 2025-12-06 12:00:00 UTC / 2025-12-06 12:01:01 UTC" },
        { "no room for any time", test::timed_event_message(1, 5, 3, {}), "event (Elyos) 5 kind 1 state 3: " },
        { "three times at most", test::timed_event_message(1, 5, 3, { 0, 0, 0, 0 }),
            "event (Elyos) 5 kind 1 state 3: 1970-01-01 00:00:00 UTC / 1970-01-01 00:00:00 UTC / 1970-01-01 00:00:00 UTC" },
        { "a time before 1970", test::timed_event_message(1, 5, 3, { -1 }), "event (Elyos) 5 kind 1 state 3: 1969-12-31 23:59:59 UTC" },
        { "times outside the calendar", test::timed_event_message(1, 5, 3, { INT64_MIN, INT64_MAX }),
            "event (Elyos) 5 kind 1 state 3: -9223372036854775808 / 9223372036854775807" },
        { "the last day of year 9999", test::timed_event_message(1, 5, 3, { 253'402'300'799'999 }),
            "event (Elyos) 5 kind 1 state 3: 9999-12-31 23:59:59 UTC" },
        { "the first of year 10000", test::timed_event_message(1, 5, 3, { 253'402'300'800'000 }),
            "event (Elyos) 5 kind 1 state 3: 253402300800000" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, because the check below compares the complete list of Info
        // lines and would trip over lines from earlier cases.
        test::LogCapture log;
        World world;
        world.send(c.message);
        EXPECT_EQ(log.messages(logging::Level::Info), std::vector<std::string> { std::string("Timed event: ") + c.line });
    }
}

TEST(WorldDecoders, a_timed_event_without_its_state_is_not_logged)
{
    test::LogCapture log;
    World world;
    // 0x85 has the varint bit that promises another byte, and none follows. The next message has
    // 0x05, a finished number, but also ends before a state. Neither may produce a line with
    // made-up values.
    world.send(test::message(0x6001, Bytes { 0x01, 0x85 }));
    world.send(test::message(0x6001, Bytes { 0x01, 0x05 }));
    EXPECT_TRUE(log.messages(logging::Level::Info).empty());
}

}
}
