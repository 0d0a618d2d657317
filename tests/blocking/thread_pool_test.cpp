/*
 * Tests ThreadPool with real threads. Gated jobs run on a thread named after their gate and
 * ungated ones on blocking-pool threads, so a blocked gate holds up nothing but its own jobs. The
 * tests block a gate with a job that waits on a shared future, and free it by setting the promise.
 * join() waits for the accepted jobs and for those they ask for in turn; after it the pool refuses
 * work.
 */
#include "blocking/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>
#include <string>
#include <vector>

namespace ky::blocking {
namespace {

// Long enough never to be reached when the pool works; a broken pool fails the
// test here instead of hanging it.
constexpr auto NEVER = std::chrono::seconds(30);

std::unique_ptr<ThreadPool> make_pool()
{
    auto pool = ThreadPool::create(2);
    EXPECT_TRUE(pool) << pool.error().message();
    return std::move(*pool);
}

// Names the calling thread, so it has to be called from inside the job. The buffer holds the
// longest name Linux allows, 15 characters and a zero.
std::string thread_name()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A gate added to the enum has to be added here too, or the blocking tests below will pass without
// covering it.
constexpr Gate ALL_GATES[] = { Gate::Update, Gate::Query, Gate::History, Gate::Icon };

TEST(ThreadPool, a_gated_job_never_waits_behind_another_gates_blocked_job)
{
    for (auto blocked : ALL_GATES) {
        for (auto other : ALL_GATES) {
            if (other == blocked)
                continue;
            SCOPED_TRACE(std::string(gate_name(other)) + " beside a blocked " + std::string(gate_name(blocked)));
            auto pool = make_pool();
            std::promise<void> release;
            // The job is stored in a std::function, which needs a callable that can be copied; a
            // plain future can only be moved, a shared one can be copied.
            auto released = release.get_future().share();
            pool->run_gated(blocked, [released] { released.wait(); });

            std::promise<int> answered;
            auto answer = answered.get_future();
            run<int>(
                *pool, other, []() -> Result<int> { return 7; }, [&](Result<int> value) { answered.set_value(value.value_or(-1)); });
            ASSERT_EQ(answer.wait_for(NEVER), std::future_status::ready);
            EXPECT_EQ(answer.get(), 7);
            // Must come before join, which would otherwise wait for ever for the blocked job.
            release.set_value();
            pool->join();
        }
    }
}

TEST(ThreadPool, ungated_jobs_run_while_every_gate_is_blocked)
{
    auto pool = make_pool();
    std::promise<void> release;
    auto released = release.get_future().share();
    // All four jobs wait on the same shared future, so the one set_value at the end frees every
    // gate.
    for (auto gate : ALL_GATES)
        pool->run_gated(gate, [released] { released.wait(); });

    std::promise<void> spawned;
    std::promise<void> posted;
    pool->spawn([&] { spawned.set_value(); });
    pool->post([&] { posted.set_value(); });
    EXPECT_EQ(spawned.get_future().wait_for(NEVER), std::future_status::ready);
    EXPECT_EQ(posted.get_future().wait_for(NEVER), std::future_status::ready);
    release.set_value();
}

TEST(ThreadPool, jobs_of_one_gate_never_overlap_and_keep_their_order)
{
    auto pool = make_pool();
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<int> order; // only touched by the gate's jobs, one at a time
    for (int job = 0; job < 50; ++job) {
        pool->run_gated(Gate::Query, [&, job] {
            // fetch_add returns the count before the addition: 0 when this job is alone, 1 or more
            // when another has not finished yet.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(job);
            running.fetch_sub(1);
        });
    }
    // No job runs after join, so `order` can be read below without a lock.
    pool->join();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 50u);
    for (int job = 0; job < 50; ++job)
        EXPECT_EQ(order[job], job);
}

TEST(ThreadPool, join_waits_for_the_jobs_that_jobs_ask_for)
{
    auto pool = make_pool();
    std::atomic<int> steps { 0 };
    // Each job asks for the next one while it is still running itself, so the pool is never idle
    // before the third step. A join that refused new work at once could leave steps at 1 or 2.
    pool->spawn([&] {
        ++steps;
        pool->run_gated(Gate::History, [&] {
            ++steps;
            pool->spawn([&] { ++steps; });
        });
    });
    pool->join();
    EXPECT_EQ(steps.load(), 3);

    // Once joined the pool refuses work, and the caller of `run` hears of it.
    std::optional<std::string> text;
    run<int>(
        *pool, Gate::Update, []() -> Result<int> { return 1; }, [&](Result<int> value) { text = value ? "value" : value.error().message(); });
    // Read without waiting: the refusal reaches the completion before `run` returns.
    EXPECT_EQ(text, "job cancelled");
    // Joining a pool that is already joined must return and not hang.
    pool->join();
}

TEST(ThreadPool, names_its_threads_after_their_gates)
{
    struct Case {
        // Without a gate the job goes through spawn.
        std::optional<Gate> gate;
        char const* name;
    } const cases[] = {
        { Gate::Update, "gate-update" },
        { Gate::Query, "gate-query" },
        { Gate::History, "gate-history" },
        { Gate::Icon, "gate-icon" },
        { std::nullopt, "blocking-pool" },
    };
    auto pool = make_pool();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::string> named;
        auto job = [&] { named.set_value(thread_name()); };
        if (c.gate)
            pool->run_gated(*c.gate, job);
        else
            pool->spawn(job);
        auto name = named.get_future();
        ASSERT_EQ(name.wait_for(NEVER), std::future_status::ready);
        EXPECT_EQ(name.get(), c.name);
    }
}

}
}
