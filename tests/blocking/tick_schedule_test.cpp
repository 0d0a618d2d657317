/*
 * Checks next_tick_after, which finds the first point after a firing on the grid of start, start +
 * period, start + 2 * period and so on, using fixed time points instead of a running clock.
 */
#include "blocking/tick_schedule.h"

#include <gtest/gtest.h>

namespace ky::blocking {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

TimePoint at(long ms) { return TimePoint(milliseconds(ms)); }

// For start 1000, period 200 and a firing at 1250, one whole period has passed, so the next
// deadline is 1000 + 2 * 200 = 1400. The deadline lies strictly after the firing: one at exactly
// 1400 gives 1600, not 1400 again.
TEST(TickSchedule, the_next_deadline_is_the_next_multiple_of_the_period_after_the_firing)
{
    struct Case {
        char const* name;
        long start;
        long period;
        long fired;
        long expected;
    } const cases[] = {
        { "the first tick fired at the start", 1000, 200, 1000, 1200 },
        { "a tick on time", 1000, 200, 1400, 1600 },
        { "a tick a little late keeps the grid", 1000, 200, 1250, 1400 },
        { "one millisecond before a deadline", 1000, 200, 1399, 1400 },
        { "a late tick skips the ticks it missed", 1000, 200, 1950, 2000 },
        { "far behind, still one tick", 1000, 200, 61'001, 61'200 },
        { "another period", 0, 500, 700, 1000 },
        { "the grid counts from the start, not from zero", 130, 100, 480, 530 },
        { "before the start the start comes first", 1000, 200, 900, 1000 },
        { "no period gives the firing time", 1000, 0, 1300, 1300 },
        { "a negative period gives the firing time", 1000, -5, 1300, 1300 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_tick_after(at(c.start), milliseconds(c.period), at(c.fired)), at(c.expected));
    }
}

TEST(TickSchedule, a_tick_whose_work_overran_fires_once_at_once_then_the_grid_resumes)
{
    // The timer waits for the deadline that follows each firing. Work of 450 ms
    // after the tick at 0 passes the deadline of 200: the tick fires at once,
    // the one at 400 is dropped, and the next is 600.
    auto start = at(0);
    auto period = milliseconds(200);
    auto deadline = next_tick_after(start, period, start);
    EXPECT_EQ(deadline, at(200));
    // A deadline that passed during the work fires when the work ends, so the later time counts:
    // max(200, 450) = 450. Two whole periods lie before 450, which makes the next deadline 3 * 200
    // = 600.
    auto late_firing = std::max(deadline, at(450));
    EXPECT_EQ(next_tick_after(start, period, late_firing), at(600));
}

}
}
