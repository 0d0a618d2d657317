#pragma once

#include <cstdint>

// The server port that the game told its client to move to. The message
// decoding stores it; the capture threads and the capture dispatcher read it
// without locks. Any thread.
namespace ky::announced_port {

struct Announcement {
    // 0 = none.
    std::uint16_t port { 0 };
    // app::monotonic_ms() when it was stored.
    std::uint64_t at_ms { 0 };
};

// Stores a port with the current app::monotonic_ms().
void announce(std::uint16_t port);
// Stores a port with an explicit time (replays and tests).
void announce_at(std::uint16_t port, std::uint64_t at_ms);
// The dispatcher sets the port back to 0 once it has followed it.
void clear();
Announcement current();

}
