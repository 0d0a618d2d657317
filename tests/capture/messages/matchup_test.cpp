/*
 * Follows a server pairing from its bytes to its uses: parsing, the slot that keeps the latest
 * one, its JSON text and the way through the dispatcher. Parsing gives a complete pairing or
 * nothing. The slot raises its counter and logs a line only when the pairing differs from the one
 * it holds, and readers pass the counter they last saw to learn whether there is something new.
 * The slot tests use slots of their own, while the dispatcher test works on the process-wide one
 * and therefore compares counters before and after.
 */
#include "capture/messages/matchup.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "support/log_capture.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::capture {
namespace {

using combat::Matchup;
using combat::MatchupServer;
using combat::MatchupSlot;
using test::Bytes;

constexpr std::uint16_t PAIRING = 0x400A; // 0A 40 on the wire

// An entry is three bytes, the server in little-endian order and then the side: server 1001 on
// side 2 is E9 03 02.
Bytes matchup_entry(std::uint16_t server, std::uint8_t side)
{
    Bytes bytes = test::u16_le(server);
    bytes.push_back(side);
    return bytes;
}

// The count is passed apart from the entries, so a case can state a number that does not match
// them. With the default kind, one entry for server 1001 on side 2 gives the fields 0A 01 01 E9 03
// 02.
Bytes pairing(std::uint8_t count, std::initializer_list<Bytes> entries, Bytes kind = { 0x0A, 0x01 })
{
    Bytes fields = kind;
    fields.push_back(count);
    for (Bytes const& one : entries)
        fields.insert(fields.end(), one.begin(), one.end());
    return test::message(PAIRING, fields);
}

TEST(MatchupParse, reads_every_entry_or_nothing)
{
    struct Case {
        char const* name;
        Bytes message;
        std::optional<Matchup> expected;
    };
    // The count still says 2, but the second entry has lost its side byte. The complete first
    // entry must not be returned alone.
    Bytes cut = pairing(2, { matchup_entry(1001, 2), matchup_entry(1002, 1) });
    cut.pop_back();
    // Counts from 1 to 8, servers from 1000 to 2999 and sides 1 and 2 are accepted, and one value
    // outside refuses the whole message. Unlike a loot roll, a pairing may be followed by further
    // bytes. The prefix that never ends has five bytes in a row with the continuation bit set.
    Case const cases[] = {
        { "two entries", pairing(2, { matchup_entry(1001, 2), matchup_entry(1002, 1) }), Matchup { { 0x0A, 0x01 }, { { 1001, 2 }, { 1002, 1 } } } },
        { "the edges of the ranges", pairing(2, { matchup_entry(1000, 1), matchup_entry(2999, 2) }), Matchup { { 0x0A, 0x01 }, { { 1000, 1 }, { 2999, 2 } } } },
        { "bytes after the entries are not read", test::join({ pairing(1, { matchup_entry(1001, 2) }), Bytes { 0xFF } }),
            Matchup { { 0x0A, 0x01 }, { { 1001, 2 } } } },
        { "eight entries", pairing(8, { matchup_entry(1001, 1), matchup_entry(1002, 1), matchup_entry(1003, 1), matchup_entry(1004, 1), matchup_entry(1005, 2), matchup_entry(1006, 2), matchup_entry(1007, 2), matchup_entry(1008, 2) }),
            Matchup { { 0x0A, 0x01 }, { { 1001, 1 }, { 1002, 1 }, { 1003, 1 }, { 1004, 1 }, { 1005, 2 }, { 1006, 2 }, { 1007, 2 }, { 1008, 2 } } } },
        { "count 0", pairing(0, {}), std::nullopt },
        { "count 9", pairing(9, { matchup_entry(1001, 1), matchup_entry(1002, 1), matchup_entry(1003, 1), matchup_entry(1004, 1), matchup_entry(1005, 2), matchup_entry(1006, 2), matchup_entry(1007, 2), matchup_entry(1008, 2), matchup_entry(1009, 2) }),
            std::nullopt },
        { "server 999", pairing(2, { matchup_entry(1001, 2), matchup_entry(999, 1) }), std::nullopt },
        { "server 3000", pairing(1, { matchup_entry(3000, 1) }), std::nullopt },
        { "side 3", pairing(2, { matchup_entry(1001, 3), matchup_entry(1002, 1) }), std::nullopt },
        { "side 0", pairing(1, { matchup_entry(1001, 0) }), std::nullopt },
        { "an entry cut short", cut, std::nullopt },
        { "no count", test::message(PAIRING, Bytes { 0x0A, 0x01 }), std::nullopt },
        { "another kind", test::message(0x410A, Bytes { 0x0A, 0x01, 1, 0xE9, 0x03, 2 }), std::nullopt },
        { "a prefix that never ends", Bytes { 0x80, 0x80, 0x80, 0x80, 0x80, 0x0A, 0x40, 0x0A, 0x01, 1, 0xE9, 0x03, 2 }, std::nullopt },
        { "empty", Bytes {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchup::parse(c.message), c.expected);
    }
}

TEST(MatchupSlot, counts_only_changes_and_says_each_once)
{
    // Has to exist before the first store, since the lines checked at the end are written while
    // storing.
    test::LogCapture log;
    MatchupSlot slot;
    EXPECT_EQ(slot.current(), std::nullopt);
    // An empty slot has nothing to give, even to a reader that has seen nothing yet.
    EXPECT_EQ(slot.take_if_changed(0), std::nullopt);

    Matchup const first { { 0x0A, 0x01 }, { { 1001, 2 }, { 1002, 1 } } };
    // The second store brings an equal pairing and changes nothing, so the counter stays at 1.
    slot.store(first);
    slot.store(first);
    EXPECT_EQ(slot.counter(), 1u);
    EXPECT_EQ(slot.current(), first);

    // The kind bytes are part of the comparison: the same servers under another kind count as a
    // change.
    Matchup other_kind = first;
    other_kind.kind = { 0x0A, 0x02 };
    slot.store(other_kind);
    // The order of the entries counts as well. The same two servers swapped round make the third
    // change.
    Matchup other_order { { 0x0A, 0x02 }, { { 1002, 1 }, { 1001, 2 } } };
    slot.store(other_order);
    EXPECT_EQ(slot.counter(), 3u);

    auto const lines = log.messages(logging::Level::Info);
    // Four stores but three lines, because the repeated pairing was not logged again.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Abyss pairing: [(1001, 2), (1002, 1)] (kind [0a, 01])");
    EXPECT_EQ(lines[2], "Abyss pairing: [(1002, 1), (1001, 2)] (kind [0a, 02])");
}

TEST(MatchupSlot, takes_a_pairing_only_past_the_counter_seen)
{
    MatchupSlot slot;
    Matchup const first { { 0x01, 0x02 }, { { 1001, 2 } } };
    Matchup const second { { 0x01, 0x02 }, { { 1001, 1 } } };
    slot.store(first);
    slot.store(second);
    // The counter stands at 2 after two different pairings, so a reader that has seen 2 gets
    // nothing.
    EXPECT_EQ(slot.take_if_changed(2), std::nullopt);
    // A reader that is behind gets the latest pairing together with the counter to pass next time;
    // pairings in between are not queued. Taking does not empty the slot, as the calls below still
    // get an answer.
    auto taken = slot.take_if_changed(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, 2u);
    EXPECT_EQ(taken->second, second);
    ASSERT_TRUE(slot.take_if_changed(0));
    // A counter from before a restart is simply another number.
    ASSERT_TRUE(slot.take_if_changed(7));
}

TEST(MatchupJson, writes_the_kind_bytes_and_the_servers_in_order)
{
    // Kind bytes are written as decimal numbers, so 0x0A becomes 10 and 0xFF becomes 255, and the
    // servers keep the order of the message.
    EXPECT_EQ(combat::matchup::to_json(Matchup { { 0x01, 0x02 }, { { 1001, 2 } } }), R"({"kind":[1,2],"servers":[{"server":1001,"side":2}]})");
    EXPECT_EQ(combat::matchup::to_json(Matchup { { 0x0A, 0xFF }, { { 1001, 2 }, { 2999, 1 } } }),
        R"({"kind":[10,255],"servers":[{"server":1001,"side":2},{"server":2999,"side":1}]})");
    EXPECT_EQ(combat::matchup::abyss_pairing_json(1001), std::nullopt);
}

TEST(MatchupDispatch, the_kind_table_stores_every_decoded_pairing)
{
    auto store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());
    // The process-wide slot may already hold pairings from elsewhere, so only the difference from
    // this value is meaningful.
    std::uint64_t const before = MatchupSlot::the().counter();
    // A pairing no other test stores, so the process-wide slot changes.
    Bytes const bytes = pairing(2, { matchup_entry(2998, 1), matchup_entry(2997, 2) }, Bytes { 0x7E, 0x7F });
    dispatcher.message(bytes, MessagePlace::Stream, 1'700'000'000'000);
    EXPECT_EQ(MatchupSlot::the().counter(), before + 1);
    EXPECT_EQ(combat::matchup::current(), (Matchup { { 0x7E, 0x7F }, { { 2998, 1 }, { 2997, 2 } } }));

    // Server 999 is below the range, so parsing fails and the slot must keep both its counter and
    // its pairing.
    Bytes bad = pairing(1, { matchup_entry(999, 1) });
    dispatcher.message(bad, MessagePlace::Stream, 1'700'000'000'000);
    EXPECT_EQ(MatchupSlot::the().counter(), before + 1);
    // The lookup by name is dereferenced without a check, so this relies on the kind table having
    // a row called "server pairing".
    auto const& row = dispatcher.kinds().rows()[*dispatcher.kinds().index_of("server pairing")];
    // Both messages were seen under this row, but only the first was decoded.
    EXPECT_EQ(row.counters.seen, 2u);
    EXPECT_EQ(row.counters.decoded, 1u);
}

}
}
