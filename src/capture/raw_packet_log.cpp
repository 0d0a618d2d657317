#include "capture/raw_packet_log.h"

#include "capture/stream_key.h"
#include "logging/packet_log.h"

namespace ky::capture {

void RawPacketLog::write_packet(CapturedPacket const& packet)
{
    auto& log = logging::PacketLog::the();
    // The key is built only for a line that is written.
    if (!log.enabled())
        return;
    if (m_key.empty() || packet.src_port != m_src_port || packet.dst_port != m_dst_port) {
        m_src_port = packet.src_port;
        m_dst_port = packet.dst_port;
        m_key = stream_key(packet);
    }
    log.write(packet.time_ms, m_key, packet.payload);
}

}
