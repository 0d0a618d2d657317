/*
 * Tests IoRuntime on real threads and the real clock. Tasks and timers run on the runtime's own
 * threads, so results come back to the test through promises, a latch or a list under a mutex.
 * Shutting down takes two steps: stop(), which a task may call too, keeps further tasks and timers
 * from running, and join() then waits for the threads.
 */
#include "blocking/io_runtime.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace ky::blocking {
namespace {

// Upper limit for a wait that a working runtime ends far sooner; a broken one fails the check
// instead of hanging the test.
constexpr auto NEVER = std::chrono::seconds(30);

std::unique_ptr<IoRuntime> make_runtime(std::size_t threads)
{
    auto runtime = IoRuntime::create(threads);
    EXPECT_TRUE(runtime) << runtime.error().message();
    return std::move(*runtime);
}

TEST(IoRuntime, runs_posted_tasks_on_its_named_threads)
{
    auto runtime = make_runtime(2);
    std::promise<std::string> named;
    runtime->post([&] {
        // Linux thread names have at most 15 characters and a closing zero; "async-runtime" needs
        // 14 of these 16 bytes.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named.set_value(name);
    });
    auto name = named.get_future();
    ASSERT_EQ(name.wait_for(NEVER), std::future_status::ready);
    EXPECT_EQ(name.get(), "async-runtime");
}

TEST(IoRuntime, timers_fire_in_the_order_of_their_times_whatever_the_order_asked)
{
    auto runtime = make_runtime(1);
    // The one thread waits until every timer is set, so the order below comes
    // from the times alone.
    std::promise<void> all_set;
    auto set = all_set.get_future().share();
    runtime->post([set] { set.wait(); });

    std::mutex mutex;
    std::vector<int> fired; // guarded by mutex
    std::latch done(4);
    // One base for all four timers keeps them exactly 10 ms apart or more, however slowly the
    // calls below run.
    auto base = runtime->now();
    auto record = [&](int label) {
        return [&, label] {
            std::lock_guard lock(mutex);
            fired.push_back(label);
            done.count_down();
        };
    };
    using std::chrono::milliseconds;
    runtime->post_at(base + milliseconds(30), record(30));
    runtime->post_at(base + milliseconds(10), record(10));
    // This time has already passed, so the timer is due at once and comes first, although it was
    // set third.
    runtime->post_at(base - milliseconds(5), record(-5));
    runtime->post_at(base + milliseconds(20), record(20));
    all_set.set_value();
    done.wait();
    // The last timer counts the latch down while it still holds the mutex, so the lock waits until
    // that timer has let go of it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<int> { -5, 10, 20, 30 }));
}

TEST(IoRuntime, a_timer_never_fires_before_its_time)
{
    auto runtime = make_runtime(2);
    auto when = runtime->now() + std::chrono::milliseconds(20);
    std::promise<IoRuntime::TimePoint> fired;
    runtime->post_at(when, [&] { fired.set_value(runtime->now()); });
    auto at = fired.get_future();
    ASSERT_EQ(at.wait_for(NEVER), std::future_status::ready);
    // Only the lower bound is checked, since a busy machine may fire a timer late by any amount.
    EXPECT_GE(at.get(), when);
}

TEST(IoRuntime, a_throwing_task_is_logged_and_the_runtime_goes_on)
{
    test::LogCapture log;
    // With a single thread the two failures cannot overlap, so their log lines have a fixed order.
    auto runtime = make_runtime(1);
    std::promise<void> after;
    runtime->post([] { throw std::runtime_error("bad tick"); });
    runtime->post_at(runtime->now(), [] { throw std::runtime_error("bad timer"); });
    runtime->post_at(runtime->now() + std::chrono::milliseconds(1), [&] { after.set_value(); });
    ASSERT_EQ(after.get_future().wait_for(NEVER), std::future_status::ready);
    // The log is read only after join, when no runtime thread can still be writing to it.
    runtime->stop();
    runtime->join();
    EXPECT_EQ(log.messages(logging::Level::Error),
        (std::vector<std::string> { "A task on async-runtime failed: bad tick", "A timer task on the async runtime failed: bad timer" }));
}

TEST(IoRuntime, after_stop_no_queued_task_or_pending_timer_runs)
{
    auto runtime = make_runtime(2);
    std::atomic<int> ran { 0 };
    std::promise<void> stopped;
    // A task may stop the runtime itself; the timer set before waits far ahead.
    runtime->post_at(runtime->now() + std::chrono::hours(1), [&] { ++ran; });
    // The task only stops the runtime; join is left to the test's thread, because a thread cannot
    // join itself.
    runtime->post([&] {
        runtime->stop();
        stopped.set_value();
    });
    ASSERT_EQ(stopped.get_future().wait_for(NEVER), std::future_status::ready);
    // The promise was set after stop() returned, so this post and the timer below surely come too
    // late and must be dropped without running.
    runtime->post([&] { ++ran; });
    runtime->post_at(runtime->now(), [&] { ++ran; });
    runtime->join();
    EXPECT_EQ(ran.load(), 0);
    // Destroying the runtime drops the pending timers with their tasks.
    runtime.reset();
}

}
}
