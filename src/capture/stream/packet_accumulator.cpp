/*
 * Gathers stream bytes and offers them to the processor until it stops consuming, keeping the rest
 * for the next call. Dropping the backlog or skipping to a frame start marks the stream
 * discontinuous, and the next feed that gets as far as processing restarts the processor's stream
 * first. A pending resync is settled before either step.
 */
#include "capture/stream/packet_accumulator.h"

#include "capture/stream/framing.h"
#include "capture/stream/stream_processor.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::capture {

PacketAccumulator::PacketAccumulator()
{
    m_buffer.reserve(INITIAL_CAPACITY);
}

void PacketAccumulator::push(std::span<const std::uint8_t> bytes)
{
    // Checked before appending, so one push can carry the buffer past the limit; the next push
    // drops that backlog and keeps only its own bytes.
    if (m_buffer.size() > BUFFER_LIMIT) {
        KY_ERROR("PacketAccumulator buffer exceeded limit, resetting");
        clear();
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void PacketAccumulator::consume(std::size_t count)
{
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_buffer.size())));
}

void PacketAccumulator::clear()
{
    m_buffer.clear();
    m_discontinuous = true;
}

void PacketAccumulator::restart_after_gap()
{
    clear();
    m_needs_resync = true;
}

bool PacketAccumulator::feed(std::span<const std::uint8_t> bytes, StreamProcessor& processor, std::int64_t time_ms)
{
    push(bytes);

    if (m_needs_resync && processor.tunnel().active()) {
        // Frames lie inside the tunnel's records: the reader skips to the next
        // whole record, and the frame start is looked for in its payload.
        m_needs_resync = false;
        // Nothing is cut from the buffer here, since a frame start sought in the raw bytes would
        // ignore the record boundaries.
        m_discontinuous = true;
        processor.resync_tunnel_payload();
    } else if (m_needs_resync) {
        if (auto start = framing::find_frame_start(m_buffer)) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(*start));
            m_needs_resync = false;
            m_discontinuous = true;
        } else if (m_buffer.size() < RESYNC_GIVE_UP) {
            return false;
        } else {
            // At 0x3FFF bytes the search still waits; from 0x4000 on the whole buffer is offered
            // from its first byte.
            m_needs_resync = false;
        }
    }

    if (m_buffer.empty())
        return false;

    // Bytes the processor saw before a reset are gone: its stream positions restart.
    if (m_discontinuous) {
        processor.restart_stream();
        m_discontinuous = false;
    }

    bool first_consumed = false;
    bool first = true;
    while (!m_buffer.empty()) {
        std::size_t const consumed = std::min(processor.process_bytes(m_buffer, time_ms), m_buffer.size());
        if (first) {
            // Later passes leave the result alone: 100 bytes taken and then 0 still returns true.
            first_consumed = consumed != 0;
            first = false;
        }
        // Without this stop the same bytes would be offered forever.
        if (consumed == 0)
            break;
        consume(consumed);
    }
    return first_consumed;
}

}
