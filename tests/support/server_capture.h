#pragma once

#include "support/wire.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ky::test {

// One server message of a capture: its offset from the file's first packet (ms)
// and its bytes.
using TimedMessage = std::pair<std::int64_t, Bytes>;

// Writes an Ethernet pcap from server 10.0.0.1:7777 to client 10.0.0.2:50000
// whose first packet is captured at `start_ms` (Unix ms): the marker run that
// locks the stream (14 packets, 250 ms apart, locked after 2.5 s), then each
// message in a packet of its own. Give messages offsets of 3,300 ms or more, so
// that they come after the lock. False with a reason when the file cannot be
// written.
bool write_server_capture(std::filesystem::path const& path, std::int64_t start_ms, std::vector<TimedMessage> const& messages,
    std::string* error = nullptr);

}
