#pragma once

#include "capture/capture_dispatcher.h"
#include "capture/pcap/captured_packet.h"
#include "capture/stream_key.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
// snapshots. A snapshot holds the lock only to take the chunks' places and shared
// handles of their blocks, so a copy of a full ring never stalls the capture for
// the time its bytes take.
class PacketRing final : public PacketRingHook {
public:
    // 66 min 15 s.
    static constexpr std::int64_t MAX_AGE_MS = 3'975'000;
    // 96 MiB of payload; keys are not counted.
    static constexpr std::uint64_t MAX_BYTES = 0x6000000;
    // The payload is kept in blocks filled in the order of recording. A chunk that
    // does not fit the rest of the last block starts a new one of this size, or of
    // its own size when larger, so a block's unused tail is shorter than the chunk
    // that follows it.
    static constexpr std::size_t BLOCK_BYTES = 0x100000;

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
    // The bytes of the blocks held, used or not: the payload with the unused tails
    // and the evicted chunks before the front one in its block. A block is freed
    // with the last of its chunks.
    std::uint64_t block_bytes() const;

private:
    // Where a chunk's bytes lie and under which key, in 24 bytes: a long raid puts
    // a quarter of a million chunks of about 170 bytes in the ring, and an
    // allocation of its own per chunk would cost most of that again.
    struct Chunk {
        // The serial of its block, counted from the first block ever made; it
        // wraps, and only its distance from the front block's is used.
        std::uint32_t block { 0 };
        std::uint32_t offset { 0 };
        std::uint32_t length { 0 };
        // Its slot in m_keys.
        std::uint32_t key { 0 };
        std::int64_t at_ms { 0 };
    };

    // The ring and the snapshots still copying out of a block share it. Bytes are
    // only ever appended past the used part, so the bytes a snapshot reads are
    // never written again.
    struct Block {
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t capacity { 0 };
    };

    // A stream key with the number of chunks recorded under it that the ring still
    // holds; the slot is freed when that falls to zero. The text is shared with the
    // snapshots and with the key of the last packet recorded.
    struct Key {
        std::shared_ptr<const std::string> text;
        std::uint64_t chunks { 0 };
    };

    // The slot of a key, made when the ring holds no chunk under it.
    std::uint32_t key_slot_locked(std::shared_ptr<const std::string> const& text);
    std::uint32_t key_slot_locked(std::string&& text);
    std::uint32_t new_key_slot_locked(std::shared_ptr<const std::string> text);
    void release_key_locked(std::uint32_t slot);
    // Appends a chunk under a key slot and applies the limits.
    void push_locked(std::int64_t at_ms, std::uint32_t key, std::span<const std::uint8_t> bytes);
    // Copies the bytes after the used part of the last block, or into a new block.
    Chunk place_locked(std::span<const std::uint8_t> bytes);
    void evict_front_locked();
    // Frees the blocks before the front chunk's: chunks fill the blocks in order,
    // so every chunk in them has been evicted.
    void free_evicted_blocks_locked();

    mutable std::mutex m_mutex; // guards every member below
    std::deque<Chunk> m_chunks;
    std::deque<Block> m_blocks;
    // The serial of m_blocks.front(), or of the next block made when there is none.
    std::uint32_t m_front_block { 0 };
    // The bytes written into m_blocks.back().
    std::size_t m_back_used { 0 };
    std::uint64_t m_block_bytes { 0 };
    std::uint64_t m_total_bytes { 0 };
    std::vector<Key> m_keys;
    std::vector<std::uint32_t> m_free_key_slots;
    // The slot of each held key; the views are of the slots' texts. Ordered rather
    // than hashed: it holds a few keys, and a hashed map would draw a seed from the
    // replay tool's fixed sequence and move every later container's.
    std::map<std::string_view, std::uint32_t> m_key_slots;
    // The text the last packet's key was given in and its slot, so that a run of
    // one stream's chunks finds its slot without a look-up.
    std::shared_ptr<const std::string> m_cached_text;
    std::uint32_t m_cached_slot { 0 };
    // The key of the last chunk recorded, for the next chunk of the same stream.
    LastStreamKey m_last_key;
};

}
