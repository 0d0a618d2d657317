#include "logging/watchdog_stamps.h"

#include <ctime>

namespace ky::logging {

namespace {

std::uint64_t boot_time_ms()
{
    // CLOCK_BOOTTIME goes on counting while the machine is suspended, so the
    // stall watchdog sees a suspension as the gap between two of its ticks and
    // reports it as a pause.
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

}

std::uint64_t watchdog_time_ms()
{
    // The first caller's reading is the origin, so the first call answers exactly 1.
    // A thread that read the clock just before the origin was fixed gets 1 as well.
    std::uint64_t now = boot_time_ms();
    static std::uint64_t const origin = now;
    return now >= origin ? now - origin + 1 : 1;
}

WatchdogStamps& WatchdogStamps::the()
{
    static WatchdogStamps stamps;
    return stamps;
}

}
