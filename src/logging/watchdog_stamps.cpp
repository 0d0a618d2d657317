#include "logging/watchdog_stamps.h"

#include <ctime>

namespace ky::logging {

namespace {

std::uint64_t monotonic_raw_ms()
{
    // CLOCK_MONOTONIC stops during suspend, so a machine that slept is not
    // mistaken for a thread that stalled.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

}

std::uint64_t watchdog_time_ms()
{
    // The first caller's reading is the origin, so the first call answers exactly 1.
    // A thread that read the clock just before the origin was fixed gets 1 as well.
    std::uint64_t now = monotonic_raw_ms();
    static std::uint64_t const origin = now;
    return now >= origin ? now - origin + 1 : 1;
}

WatchdogStamps& WatchdogStamps::the()
{
    static WatchdogStamps stamps;
    return stamps;
}

}
