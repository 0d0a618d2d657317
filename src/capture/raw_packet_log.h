#pragma once

#include "capture/capture_dispatcher.h"

#include <cstdint>
#include <string>

// The dispatcher's raw packet log: each in-order chunk of the locked stream goes
// to the program's packet log as one line under its stream key, with its
// capture time. Costs one atomic read per chunk while the log is off.
// Dispatcher's thread (or a replay's).
namespace ky::capture {

class RawPacketLog final : public PacketLogHook {
public:
    void write_packet(CapturedPacket const& packet) override;

private:
    // The key of the last packet's ports: a stream's packets come in runs.
    std::uint16_t m_src_port { 0 };
    std::uint16_t m_dst_port { 0 };
    std::string m_key;
};

}
