// The worker pool and the async runtime under many asking threads, checked by
// ThreadSanitizer: jobs of one gate share unguarded state that only the gate
// keeps in order.

#include "blocking/io_runtime.h"
#include "blocking/thread_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace ky::blocking {
namespace {

// Four threads ask for 200 jobs each, spread over the gates, with ungated jobs in between. A lost
// job, or two jobs of one gate overlapping, can show up as a total below 800.
TEST(BlockingThreads, gates_serialise_their_jobs_for_many_asking_threads)
{
    auto pool = ThreadPool::create(2);
    ASSERT_TRUE(pool) << pool.error().message();
    constexpr int ASKERS = 4;
    constexpr int JOBS = 200;
    std::array<long, GATE_COUNT> counters {}; // each touched only by its gate's jobs
    std::atomic<int> completions { 0 };
    std::vector<std::thread> askers;
    for (int asker = 0; asker < ASKERS; ++asker) {
        askers.emplace_back([&, asker] {
            for (int job = 0; job < JOBS; ++job) {
                // The offset by asker makes different threads use the same gates in turn: job 1 of
                // asker 0 and job 0 of asker 1 share one.
                auto gate = static_cast<Gate>((asker + job) % GATE_COUNT);
                auto& counter = counters[static_cast<std::size_t>(gate)];
                run<long>(
                    **pool, gate, [&counter]() -> Result<long> { return ++counter; }, [&](Result<long>) { ++completions; });
                (*pool)->spawn([] {});
            }
        });
    }
    // The askers end first, so nothing is submitted once the pool is being joined. The plain
    // counters may be read only after that join.
    for (auto& asker : askers)
        asker.join();
    (*pool)->join();
    long total = 0;
    for (auto counter : counters)
        total += counter;
    EXPECT_EQ(total, ASKERS * JOBS);
    EXPECT_EQ(completions.load(), ASKERS * JOBS);
}

TEST(BlockingThreads, the_runtime_takes_tasks_and_timers_from_many_threads)
{
    auto runtime = IoRuntime::create(2);
    ASSERT_TRUE(runtime) << runtime.error().message();
    constexpr int ASKERS = 4;
    constexpr int TASKS = 100;
    // Counts one for each post() and each post_at(): 4 * 100 * 2 = 800.
    std::latch done(ASKERS * TASKS * 2);
    std::vector<std::thread> askers;
    for (int asker = 0; asker < ASKERS; ++asker) {
        askers.emplace_back([&] {
            for (int task = 0; task < TASKS; ++task) {
                (*runtime)->post([&] { done.count_down(); });
                (*runtime)->post_at((*runtime)->now(), [&] { done.count_down(); });
            }
        });
    }
    for (auto& asker : askers)
        asker.join();
    // Waits before stopping, so the result does not depend on what a stopped runtime does with
    // queued tasks. The tasks also refer to the local latch.
    done.wait();
    (*runtime)->stop();
    (*runtime)->join();
}

}
}
