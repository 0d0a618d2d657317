/*
 * Stamps new damage events with a sequence number and the current time, and answers flag queries
 * by a linear search; the counter is one atomic shared by all threads.
 */
#include "combat/store/recording/damage_event.h"

#include "base/clock.h"

#include <algorithm>
#include <atomic>

namespace ky::combat {

namespace {

std::atomic<std::uint64_t>& sequence()
{
    static std::atomic<std::uint64_t> counter { 0 };
    return counter;
}

}

DamageEvent DamageEvent::make_new()
{
    DamageEvent event;
    event.seq = sequence().fetch_add(1, std::memory_order_relaxed) + 1;
    event.time_ms = static_cast<std::int64_t>(ky::unix_time_ms());
    return event;
}

bool DamageEvent::has_flag(std::uint8_t code) const
{
    return std::find(flags.begin(), flags.end(), code) != flags.end();
}

}
