// The test runtime that the loops' tests drive: its timers must fire at their
// own times and in order, as the real runtime's do.

#include "support/stepped_runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::test {
namespace {

using std::chrono::milliseconds;

TEST(SteppedRuntime, fires_timers_at_their_own_times_in_order_as_the_clock_moves)
{
    SteppedRuntime runtime;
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

    EXPECT_EQ(runtime.advance(milliseconds(199)), 4u);
    EXPECT_EQ(fired, (std::vector<std::pair<int, milliseconds>> { { 0, milliseconds(0) }, { 1, milliseconds(100) }, { 4, milliseconds(150) } }));
    EXPECT_EQ(runtime.now() - start, milliseconds(199));
    EXPECT_EQ(runtime.next_timer() - start, milliseconds(200));

    fired.clear();
    EXPECT_EQ(runtime.advance(milliseconds(1)), 2u);
    EXPECT_EQ(fired, (std::vector<std::pair<int, milliseconds>> { { 2, milliseconds(200) }, { 3, milliseconds(200) } }));
    EXPECT_EQ(runtime.pending_timers(), 0u);
}

}
}
