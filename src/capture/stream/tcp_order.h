#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace ky::capture {

// One item of a direction's ordered byte stream.
struct ReorderChunk {
    // The next bytes of the stream, in order.
    struct Bytes {
        std::vector<std::uint8_t> bytes;
        bool operator==(const Bytes&) const = default;
    };
    // Stream bytes that never arrived and were skipped; 0 when the buffer jumped to a
    // segment far outside its window and the size of the hole is unknown.
    struct Gap {
        std::uint32_t size { 0 };
        bool operator==(const Gap&) const = default;
    };

    std::variant<Bytes, Gap> item;

    bool operator==(const ReorderChunk&) const = default;
};

// Puts the TCP segments of one stream direction back in order: segments ahead of the
// next expected byte wait, bytes delivered already are trimmed, and a hole that is not
// filled soon enough is reported as a gap so that the reader can resynchronise.
// Owned and used by one thread (the capture dispatcher); no locking.
class TcpReorderBuffer {
public:
    // A segment further than this from the next expected byte, either way, restarts
    // the stream at that segment.
    static constexpr std::int32_t WINDOW = 0x400000;
    // The wait for a hole ends once the oldest held segment is older than this.
    static constexpr std::int64_t HOLE_WAIT_MS = 249;
    static constexpr std::size_t PENDING_BYTE_LIMIT = 0x40000;
    static constexpr std::size_t PENDING_SEGMENT_LIMIT = 512;

    // Takes one segment (its sequence number, payload and capture time in Unix ms, 0
    // or less when unknown) and gives the chunks that became deliverable, in stream
    // order. An empty payload changes nothing.
    std::vector<ReorderChunk> push(std::uint32_t seq, std::span<const std::uint8_t> payload, std::int64_t now_ms);
    // The same for a payload the caller gives up: a segment that comes in order,
    // with none waiting, goes on as it is, without a copy.
    std::vector<ReorderChunk> push(std::uint32_t seq, std::vector<std::uint8_t>&& payload, std::int64_t now_ms);

    std::size_t pending_count() const { return m_pending.size(); }
    std::size_t pending_bytes() const { return m_pending_bytes; }

private:
    struct PendingSegment {
        std::vector<std::uint8_t> bytes;
        std::uint32_t seq { 0 };
        std::int64_t capture_ms { 0 };
    };

    void take(std::uint32_t seq, std::span<const std::uint8_t> bytes, std::vector<ReorderChunk>& out);
    void drain(std::vector<ReorderChunk>& out);
    bool hole_wait_over(std::int64_t now_ms) const;

    std::vector<PendingSegment> m_pending; // sorted by distance from m_next_seq, stable
    std::uint32_t m_next_seq { 0 };
    bool m_started { false }; // m_next_seq is set
    std::size_t m_pending_bytes { 0 };
};

// The distance from b to a in sequence space: (a − b) mod 2^32 read as signed.
constexpr std::int32_t seq_distance(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b);
}

}
