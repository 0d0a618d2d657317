#pragma once

#include "capture/pcap/captured_packet.h"

#include <cstdint>
#include <memory>
#include <string>

// The one name of a TCP direction that the packet ring, the raw packet log and
// the evidence slices share: "Client:{destination port}:{source port}". The
// server's traffic towards the client names the client's port first, so the
// two directions of a connection differ, and two connections differ by the
// client's port. Addresses are not part of it. Pure; any thread.
namespace ky::capture {

std::string stream_key(std::uint16_t src_port, std::uint16_t dst_port);
std::string stream_key(CapturedPacket const& packet);

// The key of the last packet asked about, made again only when its ports
// change: the dispatcher feeds one stream's chunks in long runs, and a key is
// longer than a short string holds. The text is shared, so whoever keeps it
// per chunk keeps no copy. One thread at a time.
class LastStreamKey {
public:
    std::shared_ptr<const std::string> const& of(CapturedPacket const& packet);

private:
    std::uint16_t m_src_port { 0 };
    std::uint16_t m_dst_port { 0 };
    std::shared_ptr<const std::string> m_text;
};

}
