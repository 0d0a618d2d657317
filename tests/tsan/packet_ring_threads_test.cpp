// The packet ring's snapshots against the dispatcher's recordings: one thread
// records chunks fast enough that every recording evicts older ones, while
// another takes snapshots and copies their bytes outside the ring's lock. Built
// a second time with ThreadSanitizer (label "tsan"), so that a chunk freed by an
// eviction while a snapshot still copies it, or written into a block a snapshot
// reads, is reported.

#include "capture/packet_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace ky {
namespace {

// Each recording is a minute past the one before, so the age limit keeps about
// the last 66 and each new one evicts the oldest.
constexpr std::int64_t STEP_MS = 60'000;
constexpr int RECORDINGS = 20'000;

std::vector<std::uint8_t> chunk_of(std::int64_t at_ms)
{
    auto const seq = static_cast<std::uint8_t>(at_ms / STEP_MS);
    return std::vector<std::uint8_t>(256, seq);
}

TEST(PacketRingThreads, snapshots_taken_while_recording_and_evicting_hold_whole_runs_of_chunks)
{
    capture::PacketRing ring;
    std::atomic<bool> done { false };
    std::thread recorder([&] {
        for (int i = 1; i <= RECORDINGS; ++i) {
            std::int64_t const at = i * STEP_MS;
            ring.push(at, "Client:50000:7777", chunk_of(at));
        }
        done = true;
    });

    int snapshots = 0;
    while (!done.load() || snapshots == 0) {
        std::vector<capture::RingPacket> const copy = ring.snapshot();
        ++snapshots;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            ASSERT_EQ(copy[i].bytes, chunk_of(copy[i].at_ms)) << "chunk at " << copy[i].at_ms;
            ASSERT_EQ(copy[i].key, "Client:50000:7777");
            if (i > 0)
                ASSERT_EQ(copy[i].at_ms, copy[i - 1].at_ms + STEP_MS) << "a snapshot is one run of recordings, oldest first";
        }
    }
    recorder.join();
    EXPECT_GT(snapshots, 0);
    std::vector<capture::RingPacket> const last = ring.snapshot();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().at_ms, RECORDINGS * STEP_MS);
    EXPECT_LT(last.size(), 100U) << "the age limit evicted as the recordings went on";
}

// Chunks of up to 300,000 bytes, every 37th a little over a block, each numbered
// in its first four bytes. Recorded an eighth of the age limit apart, so the
// ring holds about nine of them over two or three blocks, and a block is freed
// every few recordings while the last one is being filled.
constexpr int BLOCK_RECORDINGS = 400;
constexpr std::int64_t BLOCK_STEP_MS = capture::PacketRing::MAX_AGE_MS / 8;

std::vector<std::uint8_t> numbered_chunk(std::uint32_t number)
{
    std::size_t const size = number % 37 == 0 ? capture::PacketRing::BLOCK_BYTES + 5 : (number * 7'919u) % 300'000 + 4;
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(number));
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return bytes;
}

// Whether the copy is one run of recordings, oldest first, each chunk whole.
::testing::AssertionResult holds_numbered_chunks(std::vector<capture::RingPacket> const& copy)
{
    for (std::size_t i = 0; i < copy.size(); ++i) {
        auto const number = static_cast<std::uint32_t>(copy[i].at_ms / BLOCK_STEP_MS);
        if (copy[i].bytes != numbered_chunk(number) || copy[i].key != "Client:50000:7777")
            return ::testing::AssertionFailure() << "chunk " << number << " is not the one recorded";
        if (i > 0 && copy[i].at_ms != copy[i - 1].at_ms + BLOCK_STEP_MS)
            return ::testing::AssertionFailure() << "chunk " << number << " does not follow the one before";
    }
    return ::testing::AssertionSuccess();
}

TEST(PacketRingThreads, snapshots_taken_while_blocks_fill_and_go_keep_their_chunks_whole)
{
    capture::PacketRing ring;
    std::atomic<bool> done { false };
    std::thread recorder([&] {
        for (std::uint32_t n = 1; n <= BLOCK_RECORDINGS; ++n)
            ring.push(n * BLOCK_STEP_MS, "Client:50000:7777", numbered_chunk(n));
        done = true;
    });

    // The first copy with chunks is kept to the end: its bytes must not follow
    // the ring's later recordings and evictions.
    std::optional<std::vector<capture::RingPacket>> first;
    int snapshots = 0;
    while (!done.load() || snapshots == 0) {
        std::vector<capture::RingPacket> copy = ring.snapshot();
        ++snapshots;
        ASSERT_TRUE(holds_numbered_chunks(copy));
        if (!first && !copy.empty())
            first = std::move(copy);
    }
    recorder.join();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(holds_numbered_chunks(*first));
    std::vector<capture::RingPacket> const last = ring.snapshot();
    EXPECT_TRUE(holds_numbered_chunks(last));
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().at_ms, BLOCK_RECORDINGS * BLOCK_STEP_MS);
    EXPECT_LE(ring.block_bytes(), 5 * capture::PacketRing::BLOCK_BYTES) << "a few blocks hold the last nine chunks, not the hundreds recorded: " << ring.block_bytes();
}

}
}
