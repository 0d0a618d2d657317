#include "capture/announced_port.h"

#include "base/clock.h"

#include <atomic>

namespace ky::announced_port {

namespace {

// Two independent values: a reader may see them from different moments, which
// at worst delays a filter change by one pass.
std::atomic<std::uint16_t> g_port { 0 };
std::atomic<std::uint64_t> g_at_ms { 0 };
// The address as a big-endian u32 with bit 32 set when present.
std::atomic<std::uint64_t> g_address { 0 };

}

void announce(std::uint16_t port) { announce_at(port, ky::monotonic_ms()); }

void announce_at(std::uint16_t port, std::uint64_t at_ms)
{
    g_address.store(0);
    g_at_ms.store(at_ms);
    g_port.store(port);
}

void announce_from(std::uint16_t port, std::array<std::uint8_t, 4> address, std::uint64_t at_ms)
{
    std::uint64_t packed = std::uint64_t { 1 } << 32;
    packed |= (std::uint64_t { address[0] } << 24) | (std::uint64_t { address[1] } << 16) | (std::uint64_t { address[2] } << 8) | address[3];
    g_address.store(packed);
    g_at_ms.store(at_ms);
    g_port.store(port);
}

void clear() { g_port.store(0); }

Announcement current()
{
    Announcement announcement { g_port.load(), g_at_ms.load(), std::nullopt };
    std::uint64_t const packed = g_address.load();
    if (packed >> 32)
        announcement.address = std::array<std::uint8_t, 4> { static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
            static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed) };
    return announcement;
}

}
