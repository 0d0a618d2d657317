/*
 * Keeps a bit mask of the store locks each thread holds and tests a take against the lock order.
 * note_taken passes the mask to allowed, calls the handler if the order is broken, then sets the
 * bit that note_released later clears. The mask is thread-local, while the handler is one atomic
 * pointer shared by every thread.
 */
#include "combat/store/core/store_locks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ky::combat::store_locks {

namespace {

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

std::atomic<ViolationHandler>& the_handler()
{
    static std::atomic<ViolationHandler> handler { &abort_on_violation };
    return handler;
}

// The locks this thread holds, one bit per StoreLock.
std::uint32_t& the_held()
{
    thread_local std::uint32_t held = 0;
    return held;
}

}

bool allowed(std::uint32_t held, StoreLock lock)
{
    if ((held & bit(lock)) != 0)
        return false;
    if (lock == StoreLock::Main)
        return held == 0;
    // Holding Main and DeathRecaps is 0x401, which leaves 0x400 here, so KdaLog passes and Buffs
    // does not.
    std::uint32_t const sides = held & ~MAIN;
    return sides == 0 || (sides == bit(StoreLock::DeathRecaps) && lock == StoreLock::KdaLog);
}

ViolationHandler set_violation_handler(ViolationHandler handler) { return the_handler().exchange(handler); }

#ifndef NDEBUG

void note_taken(StoreLock lock)
{
    std::uint32_t& held = the_held();
    if (!allowed(held, lock))
        the_handler().load()(lock, held);
    // Also reached after a violation if the handler returns.
    held |= bit(lock);
}

void note_released(StoreLock lock) { the_held() &= ~bit(lock); }

#endif

std::uint32_t held()
{
    return the_held();
}

}
