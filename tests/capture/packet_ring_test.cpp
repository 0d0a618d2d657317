// The packet ring: stream keys, the time of a recording, and eviction by age and
// by bytes from the front only.

#include "base/clock.h"
#include "capture/packet_ring.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

CapturedPacket packet_between(std::uint16_t src, std::uint16_t dst, Bytes payload, std::int64_t time_ms = 1'700'000'000'000)
{
    CapturedPacket packet;
    packet.payload = std::move(payload);
    packet.src_port = src;
    packet.dst_port = dst;
    packet.time_ms = time_ms;
    return packet;
}

std::vector<std::int64_t> times_of(PacketRing const& ring)
{
    std::vector<std::int64_t> times;
    for (RingPacket const& entry : ring.snapshot())
        times.push_back(entry.at_ms);
    return times;
}

TEST(PacketRing, records_under_the_key_that_names_the_destination_port_first)
{
    PacketRing ring;
    ring.record(packet_between(2000, 52001, { 1, 2, 3 }), std::nullopt);
    ring.record(packet_between(52001, 2000, { 4 }), std::nullopt);
    auto const entries = ring.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (RingPacket { "Client:52001:2000", { 1, 2, 3 }, 1'700'000'000'000 }));
    EXPECT_EQ(entries[1], (RingPacket { "Client:2000:52001", { 4 }, 1'700'000'000'000 }));
    EXPECT_EQ(ring.total_bytes(), 4u);
}

TEST(PacketRing, a_recording_takes_the_given_time_else_a_plausible_capture_time_else_the_event_clock)
{
    constexpr std::int64_t CLOCK_MS = 1'765'000'000'000;
    struct Case {
        char const* name;
        std::int64_t capture_ms;
        std::optional<std::int64_t> explicit_ms;
        std::int64_t expected;
    } const cases[] = {
        { "the given time wins over a plausible capture time", 1'700'000'000'000, 1'700'000'000'123, 1'700'000'000'123 },
        { "the given time wins even when implausible", 5, 7, 7 },
        { "the first plausible capture time is kept", 1'000'000'000'000, std::nullopt, 1'000'000'000'000 },
        { "just below the plausible range", 999'999'999'999, std::nullopt, CLOCK_MS },
        { "the end of the plausible range", 2'000'000'000'000, std::nullopt, CLOCK_MS },
        { "an unknown capture time", 0, std::nullopt, CLOCK_MS },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::ScopedReplayTime clock(static_cast<std::uint64_t>(CLOCK_MS));
        PacketRing ring;
        ring.record(packet_between(7777, 50000, { 1 }, c.capture_ms), c.explicit_ms);
        EXPECT_EQ(times_of(ring), std::vector<std::int64_t> { c.expected });
    }
}

TEST(PacketRing, evicts_from_the_front_by_age_against_the_newest_recording)
{
    struct Case {
        char const* name;
        std::vector<std::int64_t> earlier;
        std::vector<std::int64_t> kept;
    } const cases[] = {
        { "exactly 3,975,000 ms old is kept", { 6'025'000 }, { 6'025'000, 10'000'000 } },
        { "one ms older is evicted", { 6'024'999 }, { 10'000'000 } },
        // Recorded out of order: only the front is looked at, so an old entry behind a young one stays.
        { "an old entry behind a young front stays", { 9'000'000, 1'000 }, { 9'000'000, 1'000, 10'000'000 } },
        { "eviction stops at the first young entry", { 1'000, 2'000, 9'000'000, 3'000 }, { 9'000'000, 3'000, 10'000'000 } },
        { "a time near the bottom of the range is recorded without overflow", { std::numeric_limits<std::int64_t>::min() + 5 }, { 10'000'000 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PacketRing ring;
        for (std::int64_t at : c.earlier)
            ring.push(at, "Client:50000:7777", Bytes { 1 });
        ring.push(10'000'000, "Client:50000:7777", Bytes { 2 });
        EXPECT_EQ(times_of(ring), c.kept);
        EXPECT_EQ(ring.total_bytes(), c.kept.size());
    }
}

TEST(PacketRing, evicts_from_the_front_while_over_the_byte_budget)
{
    constexpr std::uint64_t FILLED = 100'663'000;
    struct Case {
        char const* name;
        std::size_t recorded;
        std::vector<std::int64_t> kept;
        std::uint64_t total;
    } const cases[] = {
        { "296 bytes fill the budget exactly", 296, { 1, 2, 3, 4 }, PacketRing::MAX_BYTES },
        // 297 bytes are one over: the oldest chunk goes, and the total falls well below.
        { "297 bytes evict the oldest chunk", 297, { 2, 3, 4 }, FILLED - 50'000'000 + 297 },
        { "a chunk over the budget on its own evicts everything, itself too", PacketRing::MAX_BYTES + 1, {}, 0 },
    };
    // Made once: copying them into each ring is costly enough.
    Bytes const large(50'000'000, 0xAA);
    Bytes const rest(FILLED - 100'000'000, 0xCC);
    Bytes const last(PacketRing::MAX_BYTES + 1, 0xDD);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PacketRing ring;
        ring.push(1, "Client:1:2", large);
        ring.push(2, "Client:1:2", large);
        ring.push(3, "Client:1:2", rest);
        ASSERT_EQ(ring.total_bytes(), FILLED);
        ring.push(4, "Client:1:2", std::span(last).first(c.recorded));
        EXPECT_EQ(times_of(ring), c.kept);
        EXPECT_EQ(ring.total_bytes(), c.total);
    }
}

TEST(PacketRing, an_empty_payload_is_an_entry_without_bytes)
{
    PacketRing ring;
    EXPECT_TRUE(ring.snapshot().empty());
    ring.record(packet_between(7777, 50000, {}), std::nullopt);
    auto const entries = ring.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].bytes.empty());
    EXPECT_EQ(ring.total_bytes(), 0u);
}

TEST(PacketRing, a_snapshot_is_a_copy_that_later_recordings_do_not_change)
{
    PacketRing ring;
    ring.push(1'000, "Client:50000:7777", Bytes { 1, 2 });
    auto const before = ring.snapshot();
    ring.push(5'000'000, "Client:50000:7777", Bytes { 3 });
    EXPECT_EQ(before, (std::vector<RingPacket> { { "Client:50000:7777", { 1, 2 }, 1'000 } }));
    EXPECT_EQ(ring.snapshot(), (std::vector<RingPacket> { { "Client:50000:7777", { 3 }, 5'000'000 } }));
}

TEST(PacketRing, the_process_ring_is_one_object)
{
    EXPECT_EQ(&PacketRing::the(), PacketRing::shared().get());
}

}
}
