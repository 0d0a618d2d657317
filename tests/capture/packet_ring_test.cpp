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

// The default time lies inside the range that the ring accepts as a plausible capture time, so a
// packet recorded without a given time keeps it.
CapturedPacket packet_between(std::uint16_t src, std::uint16_t dst, Bytes payload, std::int64_t time_ms = 1'700'000'000'000)
{
    CapturedPacket packet;
    // The payload is taken by value and moved on. A temporary is not copied, and a caller who
    // passes a named vector keeps its own.
    packet.payload = std::move(payload);
    packet.src_port = src;
    packet.dst_port = dst;
    packet.time_ms = time_ms;
    return packet;
}

// Times in ring order, front first. This is the order of recording and not of time, so the result
// need not be sorted.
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
    // The packet went from 2000 to 52001 and its key reads 52001:2000. The reply swaps the ports,
    // so the two directions get different keys although both begin with "Client".
    EXPECT_EQ(entries[0], (RingPacket { "Client:52001:2000", { 1, 2, 3 }, 1'700'000'000'000 }));
    EXPECT_EQ(entries[1], (RingPacket { "Client:2000:52001", { 4 }, 1'700'000'000'000 }));
    EXPECT_EQ(ring.total_bytes(), 4u);
}

TEST(PacketRing, a_recording_takes_the_given_time_else_a_plausible_capture_time_else_the_event_clock)
{
    constexpr std::int64_t CLOCK_MS = 1'765'000'000'000;
    // The plausible range includes 1,000,000,000,000 and excludes 2,000,000,000,000. A given time
    // is not held to that range: 7 is kept as it is.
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
        // Pins the clock for this case, so the fallback can be compared with an exact number.
        ky::ScopedReplayTime clock(static_cast<std::uint64_t>(CLOCK_MS));
        PacketRing ring;
        ring.record(packet_between(7777, 50000, { 1 }, c.capture_ms), c.explicit_ms);
        EXPECT_EQ(times_of(ring), std::vector<std::int64_t> { c.expected });
    }
}

TEST(PacketRing, evicts_from_the_front_by_age_against_the_newest_recording)
{
    // The age limit is 3,975,000 ms and the last push is at 10,000,000, so 6,025,000 is just young
    // enough and 6,024,999 is not. For the time near the bottom of the range, a plain subtraction
    // from 10,000,000 would exceed a signed 64-bit integer; the entry still has to count as old.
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
        // Every chunk here is one byte long, so the byte total must equal the number of entries
        // kept.
        EXPECT_EQ(ring.total_bytes(), c.kept.size());
    }
}

TEST(PacketRing, evicts_from_the_front_while_over_the_byte_budget)
{
    // Two chunks of 50,000,000 and one of 663,000. The budget is 100,663,296, which leaves room
    // for 296 bytes. With 297 the oldest chunk goes, and 50,663,297 remain.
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
    // Long enough for the largest case; the others push a prefix of it through a span, without
    // building another buffer.
    Bytes const last(PacketRing::MAX_BYTES + 1, 0xDD);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PacketRing ring;
        // The times 1 to 4 are so close together that the age limit plays no part, and evictions
        // come from the byte budget alone.
        ring.push(1, "Client:1:2", large);
        ring.push(2, "Client:1:2", large);
        ring.push(3, "Client:1:2", rest);
        // Checks the starting point, since the cases are worked out from exactly this total.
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
    // The entry must be there even though it adds nothing to the byte total, so the number of
    // entries cannot be derived from the bytes.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].bytes.empty());
    EXPECT_EQ(ring.total_bytes(), 0u);
}

TEST(PacketRing, a_snapshot_is_a_copy_that_later_recordings_do_not_change)
{
    PacketRing ring;
    ring.push(1'000, "Client:50000:7777", Bytes { 1, 2 });
    auto const before = ring.snapshot();
    // The first chunk is 4,999,000 ms older than this one and is evicted. The earlier snapshot
    // must still show its bytes, so it cannot merely point into the ring.
    ring.push(5'000'000, "Client:50000:7777", Bytes { 3 });
    EXPECT_EQ(before, (std::vector<RingPacket> { { "Client:50000:7777", { 1, 2 }, 1'000 } }));
    EXPECT_EQ(ring.snapshot(), (std::vector<RingPacket> { { "Client:50000:7777", { 3 }, 5'000'000 } }));
}

// Chunks of 100,000 bytes, numbered in their first four bytes: ten fill a block
// and the eleventh starts the next.
constexpr std::size_t CHUNK_BYTES = 100'000;
constexpr std::size_t CHUNKS_A_BLOCK = PacketRing::BLOCK_BYTES / CHUNK_BYTES;
// The eviction cases below give chunk numbers such as 9, 10 and 25 on the assumption of ten chunks
// to a block. If the block size changes, the build stops here instead of the cases testing other
// boundaries unnoticed.
static_assert(CHUNKS_A_BLOCK == 10);

Bytes numbered_chunk(std::size_t number)
{
    // The fill byte repeats after 256 chunks: numbers 0 and 256 both give 11. The number written
    // into the first four bytes tells those apart.
    Bytes bytes(CHUNK_BYTES, static_cast<std::uint8_t>(number * 37 + 11));
    // Lowest byte first: chunk 1,006 is 0x3EE and starts with EE 03 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return bytes;
}

TEST(PacketRing, evicts_across_blocks_and_frees_every_block_before_the_front_chunk)
{
    constexpr std::int64_t MAX_AGE_MS = PacketRing::MAX_AGE_MS;
    struct Case {
        char const* name;
        std::size_t recorded;
        // Chunk n is recorded at n ms, but the last at this time.
        std::int64_t last_ms;
        // The number of the oldest chunk that survives. With the last chunk at MAX_AGE_MS + 9,
        // chunk 9 is exactly at the age limit and stays, while chunk 8 is one over and goes. For
        // the budget, 1,016 chunks are ten more than the 1,006 that fit, so chunk 10 is the first
        // kept.
        std::size_t first_kept;
    } const cases[] = {
        { "the age limit evicts inside the first block", 36, MAX_AGE_MS + 9, 9 },
        { "the age limit evicts the first block whole", 36, MAX_AGE_MS + 10, 10 },
        { "the age limit evicts past a block into the third", 36, MAX_AGE_MS + 25, 25 },
        { "the age limit leaves the newest chunk alone in the last block", 36, MAX_AGE_MS + 1'000, 35 },
        // 1,007 chunks are 100,700,000 bytes, over the 100,663,296 of the budget.
        { "the byte budget evicts the first chunk", 1'007, 1'006, 1 },
        { "the byte budget evicts the first block whole", 1'016, 1'015, 10 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PacketRing ring;
        for (std::size_t n = 0; n < c.recorded; ++n)
            ring.push(n + 1 == c.recorded ? c.last_ms : static_cast<std::int64_t>(n), "Client:50000:7777", numbered_chunk(n));
        auto const entries = ring.snapshot();
        // Needed before the loop: with a wrong count, the chunk numbers worked out from the index
        // would no longer match the entries.
        ASSERT_EQ(entries.size(), c.recorded - c.first_kept);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::size_t const n = c.first_kept + i;
            ASSERT_EQ(entries[i].at_ms, n + 1 == c.recorded ? c.last_ms : static_cast<std::int64_t>(n));
            // Comparing the full contents shows that freeing blocks at the front has not shifted
            // or overwritten chunks that are still held. It stops at the first mismatch, as the
            // output would otherwise be huge.
            ASSERT_EQ(entries[i].bytes, numbered_chunk(n)) << "chunk " << n;
        }
        EXPECT_EQ(ring.total_bytes(), entries.size() * CHUNK_BYTES);
        // Blocks from that of the first kept chunk to that of the last, both included. For 36
        // chunks with 9 kept first this is 3 - 0 + 1 = 4; with 10 kept first it is 3 - 1 + 1 = 3.
        // A block counts in full as long as one chunk in it is kept.
        std::size_t const blocks = (c.recorded - 1) / CHUNKS_A_BLOCK - c.first_kept / CHUNKS_A_BLOCK + 1;
        EXPECT_EQ(ring.block_bytes(), blocks * PacketRing::BLOCK_BYTES);
    }
}

TEST(PacketRing, a_chunk_goes_into_the_last_block_when_it_fits_else_into_a_new_one_at_least_its_size)
{
    // The cases rest on the last block being the one that is tried. In the row with the oversized
    // chunk, the final 100 bytes open a third block although the first still has room. In the last
    // row, 5 bytes open a block because the one before is exactly full.
    constexpr std::size_t BLOCK = PacketRing::BLOCK_BYTES;
    struct Case {
        char const* name;
        std::vector<std::size_t> sizes;
        std::uint64_t block_bytes;
    } const cases[] = {
        { "chunks that fit share a block", { 100, 200, 300 }, BLOCK },
        { "a chunk that fills the rest exactly stays in the block", { BLOCK - 100, 100 }, BLOCK },
        { "a chunk one byte over the rest starts a block", { BLOCK - 100, 101 }, 2 * BLOCK },
        { "a chunk larger than a block has a block of its own size", { 100, 2 * BLOCK + 3, 100 }, BLOCK + (2 * BLOCK + 3) + BLOCK },
        { "empty chunks take no block", { 0, 0 }, 0 },
        { "empty chunks between others", { 0, 100, 0, BLOCK, 0, 5 }, 3 * BLOCK },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PacketRing ring;
        std::vector<RingPacket> expected;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // The index serves as time and, plus one, as fill byte, so neighbouring chunks differ
            // and none is old enough to be evicted.
            RingPacket chunk { "Client:50000:7777", Bytes(c.sizes[i], static_cast<std::uint8_t>(i + 1)), static_cast<std::int64_t>(i) };
            ring.push(chunk.at_ms, chunk.key, chunk.bytes);
            // The chunk may be moved away only now, after the push has read its key and bytes.
            expected.push_back(std::move(chunk));
        }
        EXPECT_EQ(ring.snapshot(), expected);
        EXPECT_EQ(ring.block_bytes(), c.block_bytes);
        // A late chunk evicts the others by age; only its block stays.
        ring.push(PacketRing::MAX_AGE_MS + 100, "Client:50000:7777", Bytes { 0xEE });
        EXPECT_EQ(ring.snapshot(), (std::vector<RingPacket> { { "Client:50000:7777", { 0xEE }, PacketRing::MAX_AGE_MS + 100 } }));
        // One ordinary block remains whatever came before: the oversized block must be released,
        // and where the chunks were all empty this push has to create the first block.
        EXPECT_EQ(ring.block_bytes(), BLOCK);
    }
}

// Each step records one chunk, by its ports (given and taken from the packet) or by
// its key given as text, and the whole ring is checked after it: the keys of chunks
// evicted are given up, and a later chunk under the same key or another must still
// show its own.
TEST(PacketRing, keys_given_up_with_their_last_chunk_come_back_right)
{
    constexpr std::int64_t AGE = PacketRing::MAX_AGE_MS;
    // One byte over the whole budget, so pushing it empties the ring, including the chunk itself.
    Bytes const huge(PacketRing::MAX_BYTES + 1, 0x11);
    struct Step {
        char const* name;
        // A key as text, else the ports 7777 -> 50000 (true) or 50000 -> 7777.
        char const* key;
        // Ignored when a key is given as text.
        bool from_server;
        Bytes bytes;
        std::int64_t at_ms;
        // The complete contents expected after the step. The times are chosen around the age
        // limit: at AGE + 2 the chunk from 1 is one millisecond too old, while the chunk from 2 is
        // exactly at the limit and stays until the next step.
        std::vector<RingPacket> ring;
    } const steps[] = {
        { "the server's first", nullptr, true, { 1 }, 1, { { "Client:50000:7777", { 1 }, 1 } } },
        { "the client's first", nullptr, false, { 2 }, 2, { { "Client:50000:7777", { 1 }, 1 }, { "Client:7777:50000", { 2 }, 2 } } },
        { "the server's next evicts its first", nullptr, true, { 3 }, AGE + 2, { { "Client:7777:50000", { 2 }, 2 }, { "Client:50000:7777", { 3 }, AGE + 2 } } },
        { "a key as text evicts the client's last", "Client:1:2", false, { 4 }, AGE + 3, { { "Client:50000:7777", { 3 }, AGE + 2 }, { "Client:1:2", { 4 }, AGE + 3 } } },
        { "the client's evicts both others", nullptr, false, { 5 }, 2 * AGE + 4, { { "Client:7777:50000", { 5 }, 2 * AGE + 4 } } },
        { "the client's over the budget evicts everything", nullptr, false, huge, 2 * AGE + 5, {} },
        { "the client's again", nullptr, false, { 6 }, 2 * AGE + 6, { { "Client:7777:50000", { 6 }, 2 * AGE + 6 } } },
        { "the server's as text", "Client:50000:7777", false, { 7 }, 2 * AGE + 7, { { "Client:7777:50000", { 6 }, 2 * AGE + 6 }, { "Client:50000:7777", { 7 }, 2 * AGE + 7 } } },
        { "the server's by ports", nullptr, true, { 8 }, 2 * AGE + 8, { { "Client:7777:50000", { 6 }, 2 * AGE + 6 }, { "Client:50000:7777", { 7 }, 2 * AGE + 7 }, { "Client:50000:7777", { 8 }, 2 * AGE + 8 } } },
    };
    // One ring for the whole sequence. Each step builds on what the steps before it left behind,
    // so they cannot be reordered or run alone.
    PacketRing ring;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.key)
            ring.push(step.at_ms, step.key, step.bytes);
        else if (step.from_server)
            ring.record(packet_between(7777, 50000, step.bytes), step.at_ms);
        else
            ring.record(packet_between(50000, 7777, step.bytes), step.at_ms);
        // Checks the older entries as well as the new one. A key slot reused too early would show
        // up as a wrong key on a chunk that was already there.
        EXPECT_EQ(ring.snapshot(), step.ring);
        if (step.ring.empty()) {
            EXPECT_EQ(ring.total_bytes(), 0u);
            EXPECT_EQ(ring.block_bytes(), 0u) << "no chunk is left to hold a block";
        }
    }
}

TEST(PacketRing, the_process_ring_is_one_object)
{
    // Compares addresses: the reference and the shared pointer must lead to the same ring, or
    // packets recorded through one would be missing from snapshots taken through the other.
    EXPECT_EQ(&PacketRing::the(), PacketRing::shared().get());
}

}
}
