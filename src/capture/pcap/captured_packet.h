#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::capture {

using Ipv4Address = std::array<std::uint8_t, 4>;

// One TCP segment with payload, or a connection's opening handshake (with or
// without payload), as a capture thread read it. Numbers are in host order. The optional fields let other stages build packets without a device or
// addresses; the parser always fills them.
struct CapturedPacket {
    std::vector<std::uint8_t> payload;
    std::optional<std::string> device;
    // Capture time in Unix milliseconds; 0 means unknown.
    std::int64_t time_ms { 0 };
    std::uint32_t seq { 0 };
    std::uint32_t ack { 0 };
    std::uint16_t src_port { 0 };
    std::uint16_t dst_port { 0 };
    std::optional<Ipv4Address> src_ip;
    std::optional<Ipv4Address> dst_ip;
    // The segment opens its direction of a connection (SYN): its sequence number
    // is the one before the direction's first byte.
    bool syn { false };

    bool operator==(CapturedPacket const&) const = default;
};

}
