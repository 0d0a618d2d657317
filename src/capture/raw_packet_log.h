#pragma once

#include "capture/capture_dispatcher.h"
#include "capture/stream_key.h"

// The dispatcher's raw packet log: each in-order chunk of the locked stream goes
// to the program's packet log as one line under its stream key, with its
// capture time. Costs one atomic read per chunk while the log is off.
// Dispatcher's thread (or a replay's).
namespace ky::capture {

class RawPacketLog final : public PacketLogHook {
public:
    void write_packet(CapturedPacket const& packet) override;

private:
    LastStreamKey m_key;
};

}
