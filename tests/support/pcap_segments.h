#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ky::test {

// A TCP segment with payload read back from a capture file.
struct ReadSegment {
    std::uint16_t source_port { 0 };
    std::uint16_t destination_port { 0 };
    std::uint32_t seq { 0 };
    std::int64_t time_ms { 0 };
    std::vector<std::uint8_t> payload;
};

// The TCP segments with payload of an Ethernet/IPv4 capture file, in file order.
// Other packets are left out; `error` is set when the file cannot be read.
std::vector<ReadSegment> read_tcp_segments(const std::filesystem::path& path, std::string* error = nullptr);

}
