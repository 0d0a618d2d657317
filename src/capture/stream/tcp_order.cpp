/*
 * Sorts each segment by its signed distance from m_next_seq: at or behind it, bytes not yet
 * delivered go out at once; ahead of it, the segment is held; beyond the window, the held ones are
 * dropped and the stream starts again there. take trims and delivers one segment and moves
 * m_next_seq, and drain repeats that for held segments that have come within reach. After that,
 * push gives up holes that have waited too long, so a wait ends only when another segment with
 * payload arrives.
 */
#include "capture/stream/tcp_order.h"

#include <algorithm>
#include <cassert>

namespace ky::capture {

namespace {

ReorderChunk bytes_chunk(std::span<const std::uint8_t> bytes)
{
    return ReorderChunk { ReorderChunk::Bytes { { bytes.begin(), bytes.end() } } };
}

ReorderChunk gap_chunk(std::uint32_t size) { return ReorderChunk { ReorderChunk::Gap { size } }; }

}

std::vector<ReorderChunk> TcpReorderBuffer::push(std::uint32_t seq, std::span<const std::uint8_t> payload, std::int64_t now_ms)
{
    std::vector<ReorderChunk> out;
    if (payload.empty())
        return out;

    auto length = static_cast<std::uint32_t>(payload.size());
    if (!m_started) {
        m_started = true;
        m_next_seq = seq + length;
        out.push_back(bytes_chunk(payload));
        return out;
    }

    // The difference wraps with the sequence numbers: with m_next_seq at 0xFFFFFFF0, a segment at
    // 0x10 is 32 ahead.
    std::int32_t distance = seq_distance(seq, m_next_seq);
    if (distance < -WINDOW || distance > WINDOW) {
        m_pending.clear();
        m_pending_bytes = 0;
        m_next_seq = seq + length;
        out.push_back(gap_chunk(0));
        out.push_back(bytes_chunk(payload));
        return out;
    }

    if (distance <= 0) {
        take(seq, payload, out);
        drain(out);
    } else {
        // A longer segment at a sequence number already held is kept as well: 100 bytes held at
        // 1000 and then 150 at 1000 come out of drain as the 100 and the 50 new ones.
        bool duplicate = std::any_of(m_pending.begin(), m_pending.end(), [&](const PendingSegment& segment) {
            return segment.seq == seq && segment.bytes.size() >= payload.size();
        });
        if (!duplicate) {
            // Insert after every segment at the same or a smaller distance, which keeps
            // the list sorted and equal distances in arrival order.
            // Distances are taken from the current next_seq; a shift of next_seq keeps
            // the order of segments that all lie inside the window.
            auto position = std::upper_bound(m_pending.begin(), m_pending.end(), distance, [this](std::int32_t value, const PendingSegment& segment) {
                return value < seq_distance(segment.seq, m_next_seq);
            });
            m_pending.insert(position, PendingSegment { { payload.begin(), payload.end() }, seq, now_ms });
            m_pending_bytes += payload.size();
        }
    }

    while (!m_pending.empty() && hole_wait_over(now_ms)) {
        const PendingSegment& first = m_pending.front();
        std::int32_t hole = seq_distance(first.seq, m_next_seq);
        out.push_back(gap_chunk(hole > 0 ? static_cast<std::uint32_t>(hole) : 0));
        // Has to come before drain, which then takes at least this segment; without the jump
        // nothing would be within reach and the loop would not end.
        m_next_seq = first.seq;
        drain(out);
    }
    return out;
}

std::vector<ReorderChunk> TcpReorderBuffer::push(std::uint32_t seq, std::vector<std::uint8_t>&& payload, std::int64_t now_ms)
{
    bool const in_order = !m_started || (m_pending.empty() && seq == m_next_seq);
    if (payload.empty() || !in_order)
        return push(seq, std::span<const std::uint8_t>(payload), now_ms);
    m_started = true;
    m_next_seq = seq + static_cast<std::uint32_t>(payload.size());
    std::vector<ReorderChunk> out;
    out.push_back(ReorderChunk { ReorderChunk::Bytes { std::move(payload) } });
    return out;
}

// m_pending must not be empty. The wait is measured from the segment nearest to m_next_seq; when
// either time is unknown, only the byte and segment limits can end it.
bool TcpReorderBuffer::hole_wait_over(std::int64_t now_ms) const
{
    const PendingSegment& first = m_pending.front();
    if (now_ms > 0 && first.capture_ms > 0 && now_ms - first.capture_ms > HOLE_WAIT_MS)
        return true;
    return m_pending_bytes > PENDING_BYTE_LIMIT || m_pending.size() > PENDING_SEGMENT_LIMIT;
}

void TcpReorderBuffer::take(std::uint32_t seq, std::span<const std::uint8_t> bytes, std::vector<ReorderChunk>& out)
{
    assert(m_started);
    std::int32_t distance = seq_distance(seq, m_next_seq);
    // Widened before the negation because the lowest 32-bit value has no positive counterpart.
    std::size_t skip = distance < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(distance)) : 0;
    if (skip >= bytes.size())
        return; // delivered already
    out.push_back(bytes_chunk(bytes.subspan(skip)));
    m_next_seq = seq + static_cast<std::uint32_t>(bytes.size());
}

void TcpReorderBuffer::drain(std::vector<ReorderChunk>& out)
{
    assert(m_started);
    std::size_t taken = 0;
    while (taken < m_pending.size() && seq_distance(m_pending[taken].seq, m_next_seq) <= 0) {
        PendingSegment& segment = m_pending[taken];
        m_pending_bytes -= segment.bytes.size();
        take(segment.seq, segment.bytes, out);
        ++taken;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(taken));
}

}
