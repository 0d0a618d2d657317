#pragma once

#include "capture/pcap/captured_packet.h"

#include <cstdint>
#include <string>

// The one name of a TCP direction that the packet ring, the raw packet log and
// the evidence slices share: "Client:{destination port}:{source port}". The
// server's traffic towards the client names the client's port first, so the
// two directions of a connection differ, and two connections differ by the
// client's port. Addresses are not part of it. Pure; any thread.
namespace ky::capture {

std::string stream_key(std::uint16_t src_port, std::uint16_t dst_port);
std::string stream_key(CapturedPacket const& packet);

}
