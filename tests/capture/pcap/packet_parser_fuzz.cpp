#include "capture/pcap/packet_parser.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Arbitrary bytes as a frame of a link type taken from the first two bytes.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static constexpr std::int32_t LINK_TYPES[] = { 0, 1, 12, 14, 101, 113, 228, 276, 147 };
    std::int32_t link_type = LINK_TYPES[data[0] % std::size(LINK_TYPES)];
    std::span<const std::uint8_t> frame(data + 1, size - 1);
    auto packet = ky::capture::parse_packet(frame, link_type, "fuzz");
    // Only an opening handshake may come without payload.
    if (packet && ((packet->payload.empty() && !packet->syn) || packet->payload.size() > frame.size()))
        __builtin_trap();
    return 0;
}
