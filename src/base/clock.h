#pragma once

#include <cstdint>
#include <optional>

namespace ky {

// The event clock: wall-clock Unix milliseconds (0 before 1970), or the calling
// thread's replay time while one is set. Any thread.
std::uint64_t unix_time_ms();

// The event clock as the signed count records stamp their times with.
std::int64_t event_time_ms();

// A monotonic millisecond count that keeps running through suspend
// (CLOCK_BOOTTIME). While the calling thread has a replay time set it answers
// that time instead, so timeouts measured on a replaying thread follow the
// recorded capture's clock. Only differences of two readings mean anything.
std::uint64_t monotonic_ms();

// The time from `since` to `now` of one clock; 0 when `now` is the earlier.
constexpr std::uint64_t elapsed(std::uint64_t now, std::uint64_t since) { return now > since ? now - since : 0; }

// Sets or clears the calling thread's replay time (Unix milliseconds). Used by
// replays of recorded traffic so that every stage stamps events, and measures
// time-outs, with the packets' own capture times.
void set_thread_replay_time(std::uint64_t unix_ms);
void clear_thread_replay_time();
std::optional<std::uint64_t> thread_replay_time();

// Sets the replay time for the lifetime of the object and restores the previous one after.
class ScopedReplayTime {
public:
    explicit ScopedReplayTime(std::uint64_t unix_ms);
    ~ScopedReplayTime();
    ScopedReplayTime(ScopedReplayTime const&) = delete;
    ScopedReplayTime& operator=(ScopedReplayTime const&) = delete;

private:
    std::optional<std::uint64_t> m_previous;
};

// Whole milliseconds since 1970 for a clock reading of seconds and nanoseconds; 0 before 1970.
std::uint64_t unix_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds);

}
