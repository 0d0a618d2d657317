#include "capture/messages/kind_table.h"
#include "capture/stream/known_kinds.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "capture/stream/tunnel.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// A message of the kind (first << 8 | second) with a small body.
Bytes message_of(std::uint16_t kind, std::uint8_t fill)
{
    auto const opcode = static_cast<std::uint16_t>((kind & 0xFF) << 8 | kind >> 8); // low byte first on the wire
    return test::message(opcode, Bytes(6, fill));
}

// Every opcode some row of the dispatcher's table recognises in a whole message
// (buff rows beside them included): the opcodes a row declares, and for a row
// that declares none, every opcode its test passes with a body of the shapes
// such rows look at.
std::set<std::uint16_t> opcodes_of_the_table()
{
    KindTable const table = KindTable::standard();
    std::set<std::uint16_t> found;
    std::vector<KindRow const*> undeclared;
    for (KindRow const& row : table.rows()) {
        if (row.place != Place::Message && row.place != Place::Beside)
            continue;
        found.insert(row.opcodes.begin(), row.opcodes.end());
        if (row.opcodes.empty())
            undeclared.push_back(&row);
    }
    for (unsigned key = 0; key <= 0xFFFF; ++key) {
        auto const opcode = static_cast<std::uint16_t>((key & 0xFF) << 8 | key >> 8);
        for (std::size_t body : { 2, 3, 5, 20 }) {
            Bytes const bytes = test::message(opcode, Bytes(body, 0));
            Message const message = make_message(bytes);
            for (KindRow const* row : undeclared) {
                if (row->matches(message))
                    found.insert(static_cast<std::uint16_t>(key));
            }
        }
    }
    return found;
}

TEST(KnownKinds, the_list_is_the_dispatchers_own)
{
    std::set<std::uint16_t> const listed(decoded_kinds().begin(), decoded_kinds().end());
    std::set<std::uint16_t> const table = opcodes_of_the_table();
    for (std::uint16_t key : table)
        EXPECT_TRUE(listed.contains(key)) << fmt::format("{:02X} {:02X} is decoded but not listed", key >> 8, key & 0xFF);
    for (std::uint16_t key : listed)
        EXPECT_TRUE(table.contains(key)) << fmt::format("{:02X} {:02X} is listed but decoded by no row", key >> 8, key & 0xFF);
    EXPECT_TRUE(is_decoded_kind(0x05, 0xE0));
    EXPECT_FALSE(is_decoded_kind(0x01, 0x44));
}

// What the stream side hands on, with the time of the packet that carried it.
class RecordingSink : public MessageSink {
public:
    explicit RecordingSink(std::vector<std::pair<Bytes, std::int64_t>>& seen)
        : m_seen(seen)
    {
    }
    void message(std::span<const std::uint8_t> bytes, MessagePlace, std::int64_t time_ms) override
    {
        m_seen.emplace_back(Bytes(bytes.begin(), bytes.end()), time_ms);
    }
    void bundle_started() override { }
    void bundle_finished() override { }
    void actor_record(std::span<const std::uint8_t>, std::size_t, std::int64_t) override { }
    void spawn_mention(std::span<const std::uint8_t>, std::size_t, std::uint32_t, std::optional<std::uint32_t>, std::int64_t) override { }
    void spawn_list_entry(std::span<const std::uint8_t>, SpawnListEntry const&, std::int64_t) override { }
    void hp_record(std::uint32_t, std::uint32_t) override { }
    void character_list(std::span<const std::uint8_t>, std::size_t) override { }
    void self_and_player_records(std::span<const std::uint8_t>, std::int64_t) override { }
    void party_roster(std::span<const std::uint8_t>, std::int64_t) override { }

private:
    std::vector<std::pair<Bytes, std::int64_t>>& m_seen;
};

Bytes tunnelled(std::span<const std::uint8_t> payload) { return test::tunnel_record(test::tunnel_short_item(TunnelReader::PAYLOAD_TAG, payload)); }

// After a hole the stream goes on with the rest of a lost frame, then a message
// of each decoded kind and three hits, one packet each after the first: all four
// reach the dispatcher, each with the time of its own packet.
TEST(KnownKinds, after_a_gap_the_stream_starts_again_at_a_message_of_any_decoded_kind)
{
    Bytes const lost_tail { 0x01, 0x02, 0x03, 0x01, 0x02 };
    Bytes const hits[] = { message_of(0x0438, 0x21), message_of(0x0438, 0x22), message_of(0x0438, 0x23) };
    for (bool tunnel : { false, true }) {
        for (std::uint16_t kind : decoded_kinds()) {
            SCOPED_TRACE(fmt::format("{:02X} {:02X}{}", kind >> 8, kind & 0xFF, tunnel ? " in a tunnel" : ""));
            std::vector<std::pair<Bytes, std::int64_t>> seen;
            StreamProcessor processor(std::make_unique<RecordingSink>(seen));
            PacketAccumulator accumulator;
            Bytes const message = message_of(kind, 0x11);
            std::vector<Bytes> packets;
            if (tunnel) {
                accumulator.feed(test::join({ tunnelled(message_of(0x0438, 0x01)), tunnelled(message_of(0x0438, 0x02)) }), processor, 500);
                ASSERT_TRUE(processor.tunnel().active());
                packets = { test::join({ lost_tail, tunnelled(message), tunnelled(hits[0]) }), tunnelled(hits[1]), tunnelled(hits[2]) };
            } else {
                packets = { test::join({ lost_tail, message, hits[0] }), hits[1], hits[2] };
            }
            seen.clear();
            accumulator.restart_after_gap();
            for (std::size_t i = 0; i < packets.size(); ++i)
                accumulator.feed(packets[i], processor, 1'000 * static_cast<std::int64_t>(i + 1));

            std::vector<std::pair<Bytes, std::int64_t>> const expected
                = { { message, 1'000 }, { hits[0], 1'000 }, { hits[1], 2'000 }, { hits[2], 3'000 } };
            EXPECT_EQ(seen, expected);
        }
    }
}

}
}
