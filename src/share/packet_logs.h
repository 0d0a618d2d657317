#pragma once

// Reading back the raw packet logs (packets_*.txt of the application-data
// folder): one packet a line, "time|stream key|payload hex". Lines that are not
// packets (the header, comments, blank or damaged lines) are passed over.

#include "base/result.h"
#include "capture/packet_ring.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ky::share {

// The packet logs of `folder`, newest name first; none when it cannot be listed.
std::vector<std::filesystem::path> list_packet_logs(std::filesystem::path const& folder);

// An RFC 3339 date-time with its offset ("2025-01-02T03:04:05.678+09:00", T, t
// or a blank between date and time, Z or a signed hh:mm offset) as Unix
// milliseconds, finer fractions dropped. Pure.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// One line of a log as a packet, or nothing when it is not one: blank, a
// comment ("#" once trimmed), fewer than two "|", a time that does not parse,
// a payload that is not an even, non-zero number of hex digits. The stream key
// is taken as it stands. Pure; bounds-checked for any bytes.
std::optional<capture::RingPacket> parse_packet_line(std::string_view line);

// Every packet of a log in file order; Err "{path}: {error}" when the file
// cannot be read or is not UTF-8. Any thread; reads the whole file.
Result<std::vector<capture::RingPacket>> read_packet_log(std::filesystem::path const& path);

}
