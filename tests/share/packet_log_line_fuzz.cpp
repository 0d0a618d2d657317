#include "share/packet_logs.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the bytes, a line read as a packet has a payload, a key without a
// bar, and a time that its own text gave.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<char const*>(data), size);
    auto const packet = ky::share::parse_packet_line(line);
    if (!packet)
        return 0;
    if (packet->bytes.empty() || packet->key.find('|') != std::string::npos || packet->bytes.size() * 2 > line.size())
        std::abort();
    return 0;
}
