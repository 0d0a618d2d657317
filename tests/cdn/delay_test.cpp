#include "cdn/delay.h"

#include "support/fake_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace ky::cdn {
namespace {

using namespace std::chrono_literals;

TEST(Delay, divides_every_duration_but_never_below_a_millisecond)
{
    struct Case {
        unsigned divisor;
        std::chrono::milliseconds nominal;
        std::chrono::milliseconds expected;
    };
    Case const cases[] = {
        { 1, 15s, 15s },
        { 0, 15s, 15s },
        { 100, 15s, 150ms },
        { 100, 1s, 10ms },
        { 1000, 1ms, 1ms },
        { 100000, 3s, 1ms },
        { 100, 0ms, 0ms },
    };
    test::FakeRuntime runtime;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.divisor);
        SCOPED_TRACE(c.nominal.count());
        EXPECT_EQ(Delay(runtime, c.divisor).scaled(c.nominal), c.expected);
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
    runtime.advance_to(start + 1s);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(*ran - start, 300ms);
}

}
}
