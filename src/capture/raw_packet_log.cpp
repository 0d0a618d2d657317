#include "capture/raw_packet_log.h"

#include "logging/packet_log.h"

namespace ky::capture {

void RawPacketLog::write_packet(CapturedPacket const& packet)
{
    auto& log = logging::PacketLog::the();
    // The key is built only for a line that is written.
    if (!log.enabled())
        return;
    log.write(packet.time_ms, *m_key.of(packet), packet.payload);
}

}
