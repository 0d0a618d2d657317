/*
 * Checks the conversion of seconds and nanoseconds to Unix milliseconds, and a replay time that
 * stands in for both clocks on one thread until it is cleared or its scope ends.
 */
#include "base/clock.h"

#include <gtest/gtest.h>
#include <thread>

namespace ky {
namespace {

TEST(Clock, converts_clock_readings_and_floors_before_1970)
{
    // One nanosecond before 1970 gives 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(unix_ms_from_timespec(-1, 999'999'999), 0u);
    EXPECT_EQ(unix_ms_from_timespec(-86400, 0), 0u);
    EXPECT_EQ(unix_ms_from_timespec(0, 0), 0u);
    EXPECT_EQ(unix_ms_from_timespec(1, 999'999'999), 1999u);
    EXPECT_EQ(unix_ms_from_timespec(1'700'000'000, 123'456'789), 1'700'000'000'123u);
}

TEST(Clock, replay_time_is_per_thread)
{
    set_thread_replay_time(42);
    EXPECT_EQ(unix_time_ms(), 42u);
    EXPECT_EQ(monotonic_ms(), 42u);
    std::uint64_t other_thread = 0;
    std::thread([&] { other_thread = unix_time_ms(); }).join();
    EXPECT_GT(other_thread, 1'600'000'000'000u);
    // Without this, later tests on the same thread would still read 42.
    clear_thread_replay_time();
    EXPECT_GT(unix_time_ms(), 1'600'000'000'000u);
}

TEST(Clock, scoped_replay_time_restores_the_previous_one)
{
    {
        ScopedReplayTime outer(100);
        {
            ScopedReplayTime inner(200);
            EXPECT_EQ(unix_time_ms(), 200u);
        }
        EXPECT_EQ(unix_time_ms(), 100u);
    }
    EXPECT_FALSE(thread_replay_time().has_value());
}

}
}
