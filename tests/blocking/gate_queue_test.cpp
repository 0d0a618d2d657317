/*
 * Drives a GateQueue over a ManualExecutor, so a job that was handed over runs only when the test
 * calls run_one or run_all. A submitted job goes to the executor if the gate is free and waits
 * inside the gate if not. When the job ends, by returning or by throwing, the gate first hands
 * over the next job and then runs the finished job's completion. The tests read pending() for what
 * the executor holds and waiting() for what the gate still keeps.
 */
#include "blocking/gate_queue.h"

#include "support/log_capture.h"
#include "support/manual_executor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ky::blocking {
namespace {

TEST(GateQueue, runs_its_jobs_one_at_a_time_in_the_order_asked)
{
    test::ManualExecutor executor;
    GateQueue gate(executor, "query");
    std::vector<int> ran;
    for (int job = 1; job <= 3; ++job)
        gate.submit([&ran, job] { ran.push_back(job); });

    // Only the job holding the permit is on the executor; the others wait.
    EXPECT_EQ(executor.pending(), 1u);
    EXPECT_EQ(gate.waiting(), 2u);
    // Each run ends one job and lets the gate post the next, so pending() goes 1, 1, 0 over the
    // three runs.
    while (executor.run_one()) {
        EXPECT_LE(executor.pending(), 1u);
    }
    EXPECT_EQ(ran, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(gate.waiting(), 0u);
    // Three posts for three jobs: the gate makes a new post for each job instead of draining its
    // queue within one.
    EXPECT_EQ(executor.posted(), 3u);
}

TEST(GateQueue, a_free_gate_posts_at_once_again_after_it_went_idle)
{
    test::ManualExecutor executor;
    GateQueue gate(executor, "icon");
    int ran = 0;
    gate.submit([&] { ++ran; });
    executor.run_all();
    // If the gate kept its permit after its queue ran empty, this job would wait for a hand-over
    // that no running job is left to make.
    gate.submit([&] { ++ran; });
    EXPECT_EQ(executor.pending(), 1u);
    executor.run_all();
    EXPECT_EQ(ran, 2);
}

TEST(GateQueue, two_gates_on_one_executor_run_side_by_side)
{
    test::ManualExecutor executor;
    GateQueue update(executor, "update");
    GateQueue query(executor, "query");
    query.submit([] {});
    query.submit([] {});
    update.submit([] {});
    // The update job is posted though a query job holds the query gate.
    EXPECT_EQ(executor.pending(), 2u);
    EXPECT_EQ(query.waiting(), 1u);
    EXPECT_EQ(update.waiting(), 0u);
}

TEST(GateQueue, a_throwing_job_is_logged_and_frees_the_gate_for_the_next)
{
    test::LogCapture log;
    test::ManualExecutor executor;
    GateQueue gate(executor, "history");
    bool then_ran = false;
    bool next_ran = false;
    gate.submit([] { throw std::runtime_error("disk gone"); }, [&] { then_ran = true; });
    gate.submit([&] { next_ran = true; });
    executor.run_all();
    EXPECT_TRUE(then_ran);
    EXPECT_TRUE(next_ran);
    EXPECT_EQ(log.messages(logging::Level::Error), (std::vector<std::string> { "A job under the history gate failed: disk gone" }));
}

TEST(GateQueue, the_completion_runs_after_the_gate_has_moved_on)
{
    test::ManualExecutor executor;
    GateQueue gate(executor, "update");
    std::size_t pending_in_then = 0;
    std::size_t waiting_in_then = 0;
    // The counts are taken inside the completion, because after run_one returns they no longer
    // tell which came first, the hand-over or the completion.
    gate.submit([] {}, [&] {
        pending_in_then = executor.pending();
        waiting_in_then = gate.waiting(); });
    gate.submit([] {});
    executor.run_one();
    // The second job was handed to the executor before the first's completion.
    EXPECT_EQ(pending_in_then, 1u);
    EXPECT_EQ(waiting_in_then, 0u);

    // With nothing queued, the completion finds the gate free: a job it asks for
    // is posted at once.
    executor.run_all();
    gate.submit([] {}, [&] { gate.submit([] {}); });
    executor.run_one();
    EXPECT_EQ(executor.pending(), 1u);
}

TEST(GateQueue, a_throwing_completion_is_logged_and_the_gate_goes_on)
{
    test::LogCapture log;
    test::ManualExecutor executor;
    GateQueue gate(executor, "icon");
    bool next_ran = false;
    // An int has no what() to log, so the message falls back to "unknown exception".
    gate.submit([] {}, [] { throw 7; });
    gate.submit([&] { next_ran = true; });
    executor.run_all();
    EXPECT_TRUE(next_ran);
    EXPECT_EQ(log.messages(logging::Level::Error),
        (std::vector<std::string> { "The completion of a job under the icon gate failed: unknown exception" }));
}

}
}
