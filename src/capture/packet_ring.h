#pragma once

#include "capture/capture_dispatcher.h"
#include "capture/pcap/captured_packet.h"
#include "capture/stream_key.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The most recent game traffic in memory: every payload chunk the dispatcher
// feeds to a stream, tagged with its stream key and capture time, so that a
// finished fight can be cut from the very bytes its stream processor saw.
// Nothing here goes to disk.
namespace ky::capture {

// One recorded chunk.
struct RingPacket {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::int64_t at_ms { 0 };

    bool operator==(RingPacket const&) const = default;
};

// A queue of chunks in the order of recording, bounded by age (against the newest
// recording, not the wall clock) and by the bytes of payload held. Evicts from the
// front only. Any thread: the dispatcher records while the sharing code takes
// snapshots. A snapshot holds the lock only to take shared handles of the chunks,
// so a copy of a full ring never stalls the capture for the time its bytes take.
class PacketRing final : public PacketRingHook {
public:
    // 66 min 15 s.
    static constexpr std::int64_t MAX_AGE_MS = 3'975'000;
    // 96 MiB of payload; keys are not counted.
    static constexpr std::uint64_t MAX_BYTES = 0x6000000;

    // The process's one ring: empty at start, never reset, never destroyed.
    static PacketRing& the();
    // The same ring, as the dispatcher's hook holds it.
    static std::shared_ptr<PacketRing> shared();

    PacketRing() = default;
    PacketRing(PacketRing const&) = delete;
    PacketRing& operator=(PacketRing const&) = delete;

    // Records the packet's payload under its stream key. The time: `explicit_ms` when
    // given, else the packet's capture time when plausible, else the event clock.
    void record(CapturedPacket const& packet, std::optional<std::int64_t> explicit_ms) override;
    // Appends one chunk and applies the limits; the chunk itself may go when it alone
    // is over the byte budget.
    void push(std::int64_t at_ms, std::string key, std::span<const std::uint8_t> bytes);
    // A copy of every chunk, oldest first; the ring is not changed.
    std::vector<RingPacket> snapshot() const;

    std::uint64_t total_bytes() const;

private:
    // Chunks of one stream share their key's text: a key is longer than a short
    // string holds, and a copy a chunk would cost an allocation each.
    // The payload is shared so that a snapshot can take it under the lock without
    // copying its bytes there.
    struct Entry {
        std::shared_ptr<const std::string> key;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::int64_t at_ms { 0 };
    };

    // Appends with the lock held and applies the limits.
    void push_locked(std::int64_t at_ms, std::shared_ptr<const std::string> key, std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    mutable std::mutex m_mutex; // guards every member below
    std::deque<Entry> m_entries;
    std::uint64_t m_total_bytes { 0 };
    // The key of the last chunk recorded, for the next chunk of the same stream.
    LastStreamKey m_last_key;
};

}
