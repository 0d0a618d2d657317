// The test runtime that the loops' tests drive: its tasks must run at their
// own times and in order, as the real runtime's do, and only when the test
// says so.

#include "support/fake_runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::test {
namespace {

using std::chrono::milliseconds;

TEST(FakeRuntime, fires_timers_at_their_own_times_in_order_as_the_clock_moves)
{
    FakeRuntime runtime;
    auto start = runtime.now();
    std::vector<std::pair<int, milliseconds>> fired;
    auto record = [&](int label) {
        return [&, label] { fired.emplace_back(label, std::chrono::duration_cast<milliseconds>(runtime.now() - start)); };
    };
    runtime.post_at(start + milliseconds(200), record(2));
    runtime.post_at(start + milliseconds(100), record(1));
    runtime.post_at(start + milliseconds(200), record(3));
    // A timer set by a timer fires in the same advance when it is due by then.
    runtime.post_at(start + milliseconds(50), [&] { runtime.post_at(runtime.now() + milliseconds(100), record(4)); });
    runtime.post(record(0));

    EXPECT_EQ(runtime.advance_to(start + milliseconds(199)), 4u);
    EXPECT_EQ(fired, (std::vector<std::pair<int, milliseconds>> { { 0, milliseconds(0) }, { 1, milliseconds(100) }, { 4, milliseconds(150) } }));
    EXPECT_EQ(runtime.now() - start, milliseconds(199));
    EXPECT_EQ(runtime.next_due(), start + milliseconds(200));

    fired.clear();
    EXPECT_EQ(runtime.advance_to(start + milliseconds(200)), 2u);
    EXPECT_EQ(fired, (std::vector<std::pair<int, milliseconds>> { { 2, milliseconds(200) }, { 3, milliseconds(200) } }));
    EXPECT_EQ(runtime.pending(), 0u);
}

TEST(FakeRuntime, moving_the_clock_runs_nothing_until_the_test_runs_what_is_due)
{
    FakeRuntime runtime;
    auto start = runtime.now();
    std::vector<int> ran;
    runtime.post_at(start + milliseconds(100), [&] { ran.push_back(1); });
    runtime.post_at(start + milliseconds(300), [&] { ran.push_back(3); });
    runtime.post([&] { ran.push_back(0); });

    runtime.advance(milliseconds(150));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(runtime.pending(), 3u);
    // What is due runs in due-time order; a task it posts is due now and runs too.
    runtime.post_at(start + milliseconds(120), [&] {
        ran.push_back(2);
        runtime.post([&] { ran.push_back(4); });
    });
    EXPECT_EQ(runtime.run_ready(), 4u);
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2, 4 }));
    EXPECT_EQ(runtime.now() - start, milliseconds(150));
    EXPECT_EQ(runtime.posted(), 2u);
}

TEST(FakeRuntime, run_next_jumps_the_clock_to_the_earliest_task_and_runs_it_alone)
{
    FakeRuntime runtime;
    auto start = runtime.now();
    std::vector<int> ran;
    runtime.post_at(start + milliseconds(500), [&] { ran.push_back(2); });
    runtime.post_at(start + milliseconds(200), [&] { ran.push_back(1); });

    ASSERT_TRUE(runtime.run_next());
    EXPECT_EQ(ran, (std::vector<int> { 1 }));
    EXPECT_EQ(runtime.now() - start, milliseconds(200));
    // The clock never goes back for a task that is overdue.
    runtime.advance(milliseconds(800));
    ASSERT_TRUE(runtime.run_next());
    EXPECT_EQ(runtime.now() - start, milliseconds(1000));
    EXPECT_FALSE(runtime.run_next());
    EXPECT_EQ(runtime.next_due(), std::nullopt);
}

}
}
