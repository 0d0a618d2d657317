// The packet ring's snapshots against the dispatcher's recordings: one thread
// records chunks fast enough that every recording evicts older ones, while
// another takes snapshots and copies their bytes outside the ring's lock. Built
// a second time with ThreadSanitizer (label "tsan"), so that a chunk freed by an
// eviction while a snapshot still copies it is reported.

#include "capture/packet_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

}
}
