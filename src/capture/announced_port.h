#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The server port that the game told its client to move to. The message
// decoding stores it; the capture threads and the capture dispatcher read it
// without locks. Any thread.
namespace ky::announced_port {

struct Announcement {
    // 0 = none.
    std::uint16_t port { 0 };
    // ky::monotonic_ms() when it was stored.
    std::uint64_t at_ms { 0 };
    // The server's IPv4 address the game named; only its packets are followed.
    std::optional<std::array<std::uint8_t, 4>> address;
};

// Stores a port with the current ky::monotonic_ms().
void announce(std::uint16_t port);
// Stores a port with an explicit time (replays and tests).
void announce_at(std::uint16_t port, std::uint64_t at_ms);
// Stores a port and the address of the server that announced it.
void announce_from(std::uint16_t port, std::array<std::uint8_t, 4> address, std::uint64_t at_ms);
// The dispatcher sets the port back to 0 once it has followed it.
void clear();
Announcement current();

}
