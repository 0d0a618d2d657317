/*
 * Formats a direction's ports as text, destination first, and keeps the last result for runs of
 * packets with the same ports.
 */
#include "capture/stream_key.h"

#include <fmt/format.h>

namespace ky::capture {

std::string stream_key(std::uint16_t src_port, std::uint16_t dst_port) { return fmt::format("Client:{}:{}", dst_port, src_port); }

std::string stream_key(CapturedPacket const& packet) { return stream_key(packet.src_port, packet.dst_port); }

std::shared_ptr<const std::string> const& LastStreamKey::of(CapturedPacket const& packet)
{
    // The null test makes the first call build a key even for ports 0 and 0.
    if (!m_text || packet.src_port != m_src_port || packet.dst_port != m_dst_port) {
        m_src_port = packet.src_port;
        m_dst_port = packet.dst_port;
        m_text = std::make_shared<const std::string>(stream_key(packet));
    }
    return m_text;
}

}
