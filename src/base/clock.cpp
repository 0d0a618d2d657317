/*
 * Both clocks answer the calling thread's replay time while one is set, and read the system
 * otherwise. That time is thread-local, so setting it leaves other threads on real time.
 */
#include "base/clock.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace ky {

namespace {

thread_local std::optional<std::uint64_t> t_replay_time;

}

std::uint64_t unix_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds)
{
    // Cast to unsigned, a negative count would wrap to a huge one.
    if (seconds < 0)
        return 0;
    return static_cast<std::uint64_t>(seconds) * 1000u + static_cast<std::uint64_t>(nanoseconds) / 1'000'000u;
}

std::uint64_t unix_time_ms()
{
    if (t_replay_time)
        return *t_replay_time;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return unix_ms_from_timespec(now.tv_sec, now.tv_nsec);
}

// The cap keeps a replay time above the signed maximum from turning negative in the cast.
std::int64_t event_time_ms() { return static_cast<std::int64_t>(std::min<std::uint64_t>(unix_time_ms(), std::numeric_limits<std::int64_t>::max())); }

std::uint64_t monotonic_ms()
{
    if (t_replay_time)
        return *t_replay_time;
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

void set_thread_replay_time(std::uint64_t unix_ms) { t_replay_time = unix_ms; }

void clear_thread_replay_time() { t_replay_time.reset(); }

std::optional<std::uint64_t> thread_replay_time() { return t_replay_time; }

ScopedReplayTime::ScopedReplayTime(std::uint64_t unix_ms)
    : m_previous(t_replay_time)
{
    t_replay_time = unix_ms;
}

// An empty m_previous clears the time again. Nested scopes must end in reverse order, on the
// thread that made them.
ScopedReplayTime::~ScopedReplayTime() { t_replay_time = m_previous; }

}
