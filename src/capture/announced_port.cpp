#include "capture/announced_port.h"

#include "app/clock.h"

#include <atomic>

namespace ky::announced_port {

namespace {

// Two independent values: a reader may see them from different moments, which
// at worst delays a filter change by one pass.
std::atomic<std::uint16_t> g_port { 0 };
std::atomic<std::uint64_t> g_at_ms { 0 };

}

void announce(std::uint16_t port) { announce_at(port, app::monotonic_ms()); }

void announce_at(std::uint16_t port, std::uint64_t at_ms)
{
    g_at_ms.store(at_ms);
    g_port.store(port);
}

void clear() { g_port.store(0); }

Announcement current() { return { g_port.load(), g_at_ms.load() }; }

}
