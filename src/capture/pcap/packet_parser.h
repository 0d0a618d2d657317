#pragma once

#include "capture/pcap/captured_packet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ky::capture {

// libpcap link-type numbers that the parser knows by name.
inline constexpr std::int32_t LINK_NULL = 0;
inline constexpr std::int32_t LINK_ETHERNET = 1;
inline constexpr std::int32_t LINK_RAW_BSD = 12;
inline constexpr std::int32_t LINK_RAW_OPENBSD = 14;
inline constexpr std::int32_t LINK_RAW = 101;
inline constexpr std::int32_t LINK_LINUX_SLL = 113;
inline constexpr std::int32_t LINK_IPV4 = 228;
inline constexpr std::int32_t LINK_LINUX_SLL2 = 276;

// Finds the IPv4 header behind the link layer of `link_type` (or guesses it for
// an unknown one) and returns the TCP segment when it carries payload or opens a
// connection (SYN), which tells where the connection's stream starts. Anything
// else (short or cut frames, IPv6, other protocols, bare acknowledgements) gives
// nothing. The packet's time is the event clock at parsing; the capture thread
// replaces it with the frame's own time when that is plausible. Pure apart from
// that clock reading; any thread.
std::optional<capture::CapturedPacket> parse_packet(std::span<const std::uint8_t> frame, std::int32_t link_type, std::string_view device);

// The offset of the IPv4 header in `frame` for `link_type`, or nothing when the
// frame is not IPv4 as far as the link layer tells.
std::optional<std::size_t> ipv4_offset(std::span<const std::uint8_t> frame, std::int32_t link_type);

}
