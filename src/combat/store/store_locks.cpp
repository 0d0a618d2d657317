/*
 * Keeps a bitmask per thread of the store locks it holds and checks each new lock against a fixed
 * nesting order. note_taken checks before it sets the lock's bit, and note_released clears that
 * bit. With NDEBUG defined both do nothing, so held() stays 0.
 */
#include "combat/store/store_locks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ky::combat::store_locks {

namespace {

#ifdef NDEBUG
constexpr bool CHECKED = false;
#else
constexpr bool CHECKED = true;
#endif

constexpr std::uint32_t bit(StoreLock lock)
{
    return 1u << static_cast<unsigned>(lock);
}

constexpr std::uint32_t MAIN = bit(StoreLock::Main);

void abort_on_violation(StoreLock lock, std::uint32_t held)
{
    std::fprintf(stderr, "combat store lock order broken: lock %u taken while holding 0x%x\n", static_cast<unsigned>(lock), held);
    std::abort();
}

std::atomic<ViolationHandler> the_handler { &abort_on_violation };

thread_local std::uint32_t the_held = 0;

}

bool allowed(std::uint32_t held, StoreLock lock)
{
    if ((held & bit(lock)) != 0)
        return false;
    if (lock == StoreLock::Main)
        return held == 0;
    // Main may lie beneath a side lock, so it is masked out first. Of two side locks, KdaLog
    // passes while DeathRecaps alone is held; the reverse is refused.
    std::uint32_t const sides = held & ~MAIN;
    return sides == 0 || (sides == bit(StoreLock::DeathRecaps) && lock == StoreLock::KdaLog);
}

ViolationHandler set_violation_handler(ViolationHandler handler) { return the_handler.exchange(handler); }

void note_taken(StoreLock lock)
{
    if constexpr (CHECKED) {
        if (!allowed(the_held, lock))
            the_handler.load()(lock, the_held);
        the_held |= bit(lock);
    }
}

void note_released(StoreLock lock)
{
    if constexpr (CHECKED)
        the_held &= ~bit(lock);
}

std::uint32_t held() { return the_held; }

}
