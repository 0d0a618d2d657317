// Holding other connections' packets while the locked server is quiet, until one
// shows a run of twelve game markers.

#include "capture/stream_sniff.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes const MARKER { 0x0E, 0x00, 0x36, 0x01 };
Bytes const PLAIN_PAYLOAD { 0x01, 0x02, 0x03 };

// The sequence number is built from the ports, so it differs between directions and pairs but not
// between packets of one direction. The cast comes before the shift because a port such as 50,001
// shifted by 16 would overflow an int.
CapturedPacket sniffed_packet(std::uint16_t src, std::uint16_t dst, Bytes payload)
{
    CapturedPacket packet;
    packet.payload = std::move(payload);
    packet.src_port = src;
    packet.dst_port = dst;
    packet.seq = static_cast<std::uint32_t>(src) << 16 | dst;
    return packet;
}

// Twelve markers have eleven gaps between them, and each gap may be at most 3,000 ms; the run as a
// whole has no such limit, as the first case spans 33,000 ms. In the second case the fifth marker
// comes 3,001 ms after the fourth and counts as the first of a new run, which then reaches only
// eight. In the third case the new run starts at the third marker and gets its eleven further
// gaps.
TEST(StreamSniff, the_twelfth_marker_packet_in_a_run_releases_the_pairs_packets)
{
    struct Case {
        char const* name;
        // Gaps between the marker packets, in ms.
        std::vector<std::uint64_t> gaps;
        bool released;
    } const cases[] = {
        { "eleven gaps of 3,000 ms", std::vector<std::uint64_t>(11, 3'000), true },
        { "eleven gaps, one of 3,001 ms restarts the run", { 100, 100, 100, 3'001, 100, 100, 100, 100, 100, 100, 100 }, false },
        { "a restarted run reaches twelve later",
            { 100, 3'001, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 }, true },
        { "eleven markers only", std::vector<std::uint64_t>(10, 10), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SniffMap sniffs;
        std::vector<CapturedPacket> sent;
        std::optional<StreamSniffer::Found> found;
        std::uint64_t now = 50'000;
        // Copies each packet before it is moved away, and fails if an earlier call already
        // released the pair, so a release can only come from the last packet.
        auto sniff = [&](CapturedPacket packet) {
            sent.push_back(packet);
            EXPECT_FALSE(found.has_value()) << "released before the last packet";
            found = sniff_stream(sniffs, std::move(packet), now);
        };
        // Another pair is held beside it, and goes when the run is found.
        EXPECT_FALSE(sniff_stream(sniffs, sniffed_packet(443, 50'010, PLAIN_PAYLOAD), now));
        sent.clear();
        sniff(sniffed_packet(50'001, 9000, PLAIN_PAYLOAD)); // the client's side, before any marker
        sniff(sniffed_packet(9000, 50'001, MARKER));
        for (std::uint64_t gap : c.gaps) {
            now += gap;
            sniff(sniffed_packet(9000, 50'001, PLAIN_PAYLOAD)); // no marker: neither counts nor breaks the run
            sniff(sniffed_packet(9000, 50'001, MARKER));
        }
        ASSERT_EQ(found.has_value(), c.released);
        if (!c.released) {
            // Both directions of the sniffed pair share one entry; the other is the pair with port
            // 443.
            EXPECT_EQ(sniffs.size(), 2u);
            continue;
        }
        // The port reported is the one the markers came from, though the first packet held was
        // sent by the other side.
        EXPECT_EQ(found->port, 9000);
        // The release holds both directions in arrival order, with the packets from before the
        // first marker. In the third case it also holds those from before the restart, which
        // resets the count but drops nothing.
        EXPECT_EQ(found->packets, sent);
        EXPECT_TRUE(sniffs.empty());
    }
}

TEST(StreamSniff, what_is_never_held)
{
    struct Case {
        char const* name;
        Bytes payload;
        std::size_t pairs_before;
        std::uint64_t bytes_before;
        bool held;
    } const cases[] = {
        { "a TLS handshake record", { 0x16, 0x03, 0x01, 0x00, 0x40 }, 0, 0, false },
        { "a TLS application record", { 0x17, 0x03, 0x03 }, 0, 0, false },
        { "version byte 5 is no TLS", { 0x16, 0x03, 0x05 }, 0, 0, true },
        { "a seventh pair", MARKER, 6, 0, false },
        { "a sixth pair", MARKER, 5, 0, true },
        { "a payload that fills 4 MiB exactly", Bytes(1'024, 1), 0, MAX_SNIFF_BYTES - 1'024, true },
        { "a payload one byte over 4 MiB", Bytes(1'025, 1), 0, MAX_SNIFF_BYTES - 1'024, false },
        { "an empty payload", {}, 0, 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SniffMap sniffs;
        // Each source port makes a pair of its own, and none of them is the pair under test.
        for (std::size_t p = 0; p < c.pairs_before; ++p)
            (void)sniff_stream(sniffs, sniffed_packet(static_cast<std::uint16_t>(60'000 + p), 50'001, PLAIN_PAYLOAD), 1'000);
        if (c.bytes_before != 0) {
            // Creates the entry with a byte count but no packets, so the limit can be tested
            // without holding 4 MiB. It also means the pair already exists when the packet
            // arrives.
            StreamSniff& sniff = sniffs[PortPair { 9000, 50'001 }];
            sniff.bytes = c.bytes_before;
        }
        std::map<PortPair, std::pair<std::size_t, std::uint64_t>> before;
        for (auto const& [pair, sniff] : sniffs)
            before[pair] = { sniff.packets.size(), sniff.bytes };

        // The result is empty whether the packet is held or refused, so the checks below look into
        // the map to tell the two apart.
        EXPECT_FALSE(sniff_stream(sniffs, sniffed_packet(9000, 50'001, c.payload), 1'000));

        auto const entry = sniffs.find(PortPair { 9000, 50'001 });
        std::size_t const held = entry == sniffs.end() ? 0 : entry->second.packets.size();
        EXPECT_EQ(held, c.held ? 1u : 0u);
        if (c.held)
            EXPECT_EQ(entry->second.bytes, c.bytes_before + c.payload.size());
        else if (entry != sniffs.end())
            EXPECT_EQ(entry->second.bytes, c.bytes_before); // the entry is unchanged
        // Only a held packet of a new pair may add an entry; a refused one must not leave an empty
        // entry behind, which would use up one of the six places.
        EXPECT_EQ(sniffs.size(), before.size() + (c.held && !before.contains(PortPair { 9000, 50'001 }) ? 1 : 0));
    }
}

TEST(StreamSniff, a_packet_refused_for_size_does_not_count_as_a_marker)
{
    SniffMap sniffs;
    std::uint64_t now = 1'000;
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(sniff_stream(sniffs, sniffed_packet(9000, 50'001, MARKER), now += 10));
    // Leaves room for two bytes, so the four-byte marker, which would be the twelfth of the run,
    // does not fit.
    sniffs[PortPair { 9000, 50'001 }].bytes = MAX_SNIFF_BYTES - 2;
    EXPECT_FALSE(sniff_stream(sniffs, sniffed_packet(9000, 50'001, MARKER), now += 10));
    // Still eleven: the size check must come before the count, or a packet that was not kept would
    // complete the run.
    EXPECT_EQ(sniffs.at(PortPair { 9000, 50'001 }).hits, 11u);
}

// HeldStreams keeps its map from call to call, so a single marker leaves one pair waiting until
// clear empties it.
TEST(StreamSniff, the_hook_holds_until_cleared)
{
    HeldStreams held;
    EXPECT_FALSE(held.sniff_stream(sniffed_packet(9000, 50'001, MARKER), 1'000));
    EXPECT_EQ(held.sniffs().size(), 1u);
    held.clear();
    EXPECT_TRUE(held.sniffs().empty());
}

}
}
