/*
 * Checks how Delay shortens nominal times and puts work off until later, on a fake runtime whose
 * clock the tests move by hand. One test compares pauses and time-outs against a table, and the
 * other watches when a callback runs.
 */
#include "cdn/delay.h"

#include "support/fake_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace ky::cdn {
namespace {

using namespace std::chrono_literals;

TEST(Delay, divides_pauses_and_time_outs_each_by_its_own_divisor_but_never_below_a_millisecond)
{
    struct Case {
        unsigned divisor;
        unsigned timeout_divisor;
        std::chrono::milliseconds nominal;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds timeout;
    };
    // A divisor of 0 counts as 1. Dividing 1 ms by 1000 would give zero, so the result is held at
    // 1 ms, while a nominal 0 stays 0.
    Case const cases[] = {
        { 1, 1, 15s, 15s, 15s },
        { 0, 0, 15s, 15s, 15s },
        // A test's fast pauses leave the time-outs real.
        { 100, 1, 15s, 150ms, 15s },
        { 100, 10, 1s, 10ms, 100ms },
        { 1000, 1000, 1ms, 1ms, 1ms },
        { 100000, 100000, 3s, 1ms, 1ms },
        { 100, 100, 0ms, 0ms, 0ms },
    };
    test::FakeRuntime runtime;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.divisor);
        SCOPED_TRACE(c.nominal.count());
        Delay const delay(runtime, c.divisor, c.timeout_divisor);
        EXPECT_EQ(delay.scaled(c.nominal), c.pause);
        EXPECT_EQ(delay.timeout(c.nominal), c.timeout);
    }
}

TEST(Delay, runs_its_work_on_the_runtime_once_the_scaled_time_has_passed)
{
    test::FakeRuntime runtime;
    Delay const delay(runtime, 10);
    auto const start = runtime.now();
    std::optional<std::chrono::steady_clock::time_point> ran;
    delay.after(3s, [&] { ran = runtime.now(); });
    EXPECT_FALSE(ran.has_value()) << "never on the caller's stack";
    runtime.advance_to(start + 299ms);
    EXPECT_FALSE(ran.has_value());
    // The advance goes well past the due time of 3 s / 10 = 300 ms, so the check below also proves
    // that the work sees its own due time.
    runtime.advance_to(start + 1s);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(*ran - start, 300ms);
}

}
}
