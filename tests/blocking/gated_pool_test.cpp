/*
 * Tests GatedPool and the `run` helper on top of it: a job goes through its gate, or straight to
 * the spawn executor if it has none, and `run` gives the caller a Result whether the job returned,
 * threw or was dropped. ManualPool gives each gate its own executor, so a test decides which gate
 * moves and when, and Delivered keeps what the completion received. in_flight() covers a job from
 * the moment it is accepted until its completion has ended. InlinePool tests the default behaviour
 * of the Pool base class without any gates.
 */
#include "blocking/gated_pool.h"

#include "support/log_capture.h"
#include "support/manual_executor.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ky::blocking {
namespace {

// A pool whose gates and ungated jobs each wait on an executor of their own, so
// a test runs exactly the work it means to.
struct ManualPool {
    test::ManualExecutor update;
    test::ManualExecutor query;
    test::ManualExecutor history;
    test::ManualExecutor icon;
    test::ManualExecutor spawned;
    // Must stay below the executors it is built from. Members are built in this order and
    // destroyed in reverse, so the pool goes first and the executors, with any job still queued on
    // them, go after it.
    GatedPool pool { PoolExecutors { .update = update, .query = query, .history = history, .icon = icon, .spawn = spawned } };

    test::ManualExecutor& executor_of(Gate gate)
    {
        switch (gate) {
        case Gate::Update:
            return update;
        case Gate::Query:
            return query;
        case Gate::History:
            return history;
        case Gate::Icon:
            return icon;
        }
        // The switch has no default, so a compiler can warn about a new gate that is missing
        // above; this return covers only values outside the four cases.
        return spawned;
    }
};

// What `run` handed to its completion.
struct Delivered {
    // Empty until the completion has run, which tells "not called yet" apart from a delivered
    // failure.
    std::optional<Result<int>> result;

    // The returned function holds `this`, so the Delivered must outlive the job and must not move
    // while the job is queued.
    std::function<void(Result<int>)> sink()
    {
        return [this](Result<int> value) { result.emplace(std::move(value)); };
    }
    // Gives "(no error)" both for a delivered value and for no delivery at all; a test that must
    // tell these apart looks at `result`.
    std::string error() const { return result && !*result ? (*result).error().message() : std::string("(no error)"); }
};

std::function<Result<int>()> value_job(int value)
{
    return [value]() -> Result<int> { return value; };
}

TEST(GatedPool, each_gate_takes_its_jobs_in_order_and_gates_run_side_by_side)
{
    ManualPool manual;
    std::vector<int> values;
    // A failure is kept as -1, which no job here returns, so it would show up in the list.
    auto keep = [&](Result<int> value) { values.push_back(value.value_or(-1)); };
    run<int>(manual.pool, QUERY_GATE, value_job(1), keep);
    run<int>(manual.pool, QUERY_GATE, value_job(2), keep);
    run<int>(manual.pool, UPDATE_GATE, value_job(10), keep);
    run<int>(manual.pool, HISTORY_GATE, value_job(20), keep);
    run<int>(manual.pool, ICON_GATE, value_job(30), keep);

    // Every gate has its first job on its executor at once; the query gate holds
    // its second job back.
    for (auto gate : { Gate::Update, Gate::Query, Gate::History, Gate::Icon }) {
        SCOPED_TRACE(gate_name(gate));
        EXPECT_EQ(manual.executor_of(gate).pending(), 1u);
    }
    // The query gate is run last, so its 1 and 2 end the list although they were asked for first.
    // Across gates the order comes from the executors alone; within a gate it is the order asked.
    manual.update.run_all();
    manual.history.run_all();
    manual.icon.run_all();
    manual.query.run_all();
    EXPECT_EQ(values, (std::vector<int> { 10, 20, 30, 1, 2 }));
    EXPECT_EQ(manual.pool.in_flight(), 0u);
}

TEST(GatedPool, a_job_that_throws_gives_a_failure_text_and_frees_its_gate)
{
    struct Case {
        char const* name;
        std::function<Result<int>()> job;
        std::string text;
    } const cases[] = {
        { "a standard exception", []() -> Result<int> { throw std::runtime_error("no calculator"); }, "job failed: no calculator" },
        { "anything else thrown", []() -> Result<int> { throw 42; }, "job failed: unknown exception" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ManualPool manual;
        Delivered failed;
        Delivered next;
        // The second job reaches the executor only when the first has ended, so run_all also has
        // to run work that is added while it is running.
        run<int>(manual.pool, HISTORY_GATE, c.job, failed.sink());
        run<int>(manual.pool, HISTORY_GATE, value_job(5), next.sink());
        manual.history.run_all();
        EXPECT_EQ(failed.error(), c.text);
        ASSERT_TRUE(next.result);
        EXPECT_EQ(next.result->value_or(-1), 5);
    }
}

TEST(GatedPool, a_jobs_own_failure_reaches_the_caller_unchanged)
{
    ManualPool manual;
    Delivered delivered;
    // Only a thrown exception gets the "job failed: " prefix; an Error that the job returns keeps
    // its own text.
    run<int>(
        manual.pool, QUERY_GATE, []() -> Result<int> { return Error("Target not found"); }, delivered.sink());
    manual.query.run_all();
    EXPECT_EQ(delivered.error(), "Target not found");
}

TEST(GatedPool, a_job_without_a_value_reports_success_or_its_failure)
{
    ManualPool manual;
    std::vector<std::string> outcomes;
    auto keep = [&](Result<void> outcome) { outcomes.push_back(outcome ? "done" : outcome.error().message()); };
    run<void>(
        manual.pool, HISTORY_GATE, []() -> Result<void> { return {}; }, keep);
    run<void>(
        manual.pool, HISTORY_GATE, []() -> Result<void> { throw std::runtime_error("history file locked"); }, keep);
    manual.history.run_all();
    EXPECT_EQ(outcomes, (std::vector<std::string> { "done", "job failed: history file locked" }));
}

// A pool that runs each job at once on the calling thread, overriding only what
// every pool must have.
class InlinePool final : public Pool {
public:
    // Nothing is caught here, so an exception from the job passes through run_gated into the base
    // class's run_gated_then.
    void run_gated(Gate, std::function<void()> job) override { job(); }
    void spawn(std::function<void()> job) override { job(); }
};

TEST(Pool, the_default_completion_order_still_completes_after_a_throwing_job)
{
    InlinePool pool;
    Delivered delivered;
    run<int>(
        pool, QUERY_GATE, []() -> Result<int> { throw std::runtime_error("lost"); }, delivered.sink());
    EXPECT_EQ(delivered.error(), "job failed: lost");

    bool then_ran = false;
    // The exception may or may not reach the caller, and the test accepts both; what counts is
    // that the completion ran.
    try {
        pool.run_gated_then(
            QUERY_GATE, [] { throw std::runtime_error("raw"); }, [&] { then_ran = true; });
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(then_ran);
}

TEST(GatedPool, the_completion_runs_once_the_gate_is_free)
{
    ManualPool manual;
    bool gate_free_in_completion = false;
    run<int>(manual.pool, UPDATE_GATE, value_job(1), [&](Result<int>) {
        // A job asked for now is posted at once: nobody holds the permit.
        auto before = manual.update.posted();
        // The running job was post 1, so a free gate makes this post 2. With the permit still
        // held, the job would wait inside the gate and posted() would stay at 1.
        manual.pool.run_gated(UPDATE_GATE, [] {});
        gate_free_in_completion = manual.update.posted() == before + 1;
    });
    manual.update.run_one();
    EXPECT_TRUE(gate_free_in_completion);
}

TEST(GatedPool, ungated_jobs_all_start_at_once_and_posts_are_spawned)
{
    ManualPool manual;
    int ran = 0;
    manual.pool.spawn([&] { ++ran; });
    manual.pool.spawn([&] { ++ran; });
    manual.pool.post([&] { ++ran; });
    EXPECT_EQ(manual.spawned.pending(), 3u);
    EXPECT_EQ(manual.pool.in_flight(), 3u);
    manual.spawned.run_all();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(manual.pool.in_flight(), 0u);
}

TEST(GatedPool, jobs_in_flight_count_until_their_completion_ran)
{
    test::LogCapture log;
    ManualPool manual;
    manual.pool.run_gated_then(
        ICON_GATE, [] {}, [] { throw std::runtime_error("reply lost"); });
    manual.pool.run_gated(ICON_GATE, [] { throw std::runtime_error("cache locked"); });
    manual.pool.spawn([] { throw std::runtime_error("no display"); });
    // The second icon job still waits inside its gate and is on no executor yet, but it counts as
    // in flight as well.
    EXPECT_EQ(manual.pool.in_flight(), 3u);
    manual.icon.run_all();
    manual.spawned.run_all();
    // Throwing jobs and completions are logged and still end, so the pool can close.
    EXPECT_EQ(manual.pool.in_flight(), 0u);
    // One error each from the completion, the gated job and the spawned job; the empty job before
    // the completion adds none.
    EXPECT_EQ(log.messages(logging::Level::Error).size(), 3u);
}

TEST(GatedPool, a_closed_pool_drops_jobs_and_run_reports_them_cancelled)
{
    test::LogCapture log;
    ManualPool manual;
    manual.pool.close_when_idle();

    Delivered delivered;
    bool ran = false;
    run<int>(
        manual.pool, QUERY_GATE, [&]() -> Result<int> { ran = true; return 1; }, delivered.sink());
    manual.pool.spawn([&] { ran = true; });
    // No executor has been run at this point: the cancelled result arrives during the call to
    // `run` itself.
    EXPECT_EQ(delivered.error(), "job cancelled");
    EXPECT_EQ(manual.query.pending() + manual.spawned.pending(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(log.messages(logging::Level::Warn),
        (std::vector<std::string> { "A job under the query gate was dropped: the worker pool has stopped",
            "A job was dropped: the worker pool has stopped" }));
}

TEST(GatedPool, a_job_the_executor_never_runs_reports_cancelled_to_its_caller)
{
    Delivered delivered;
    {
        // The end of this block destroys the pool and its executors with the job still queued. The
        // caller then hears "job cancelled" instead of waiting for ever, and `delivered` is
        // declared outside so that it is still there to receive it.
        ManualPool manual;
        run<int>(manual.pool, HISTORY_GATE, value_job(3), delivered.sink());
        EXPECT_FALSE(delivered.result);
    }
    EXPECT_EQ(delivered.error(), "job cancelled");
}

}
}
