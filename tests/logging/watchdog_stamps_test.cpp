#include "logging/watchdog_stamps.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace ky::logging {
namespace {

TEST(WatchdogTime, is_one_at_the_first_call_of_a_process)
{
    // The threadsafe style runs the statement in a freshly started copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(watchdog_time_ms() == 1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(WatchdogTime, never_goes_back)
{
    // Other tests in this program may have read it first; it is never 0 either way.
    auto first = watchdog_time_ms();
    EXPECT_GE(first, 1u);
    EXPECT_GE(watchdog_time_ms(), first);
}

}
}
