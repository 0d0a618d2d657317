#pragma once

#include "base/executor.h"
#include "base/result.h"
#include "blocking/context_threads.h"
#include "blocking/gated_pool.h"
#include "blocking/pool.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

namespace ky::blocking {

// The program's worker pool: each gate runs on a thread of its own ("gate-update",
// "gate-query", "gate-history", "gate-icon"), so a gated job never waits for a
// thread behind another gate's job, and ungated jobs run on threads of their own
// ("blocking-pool"). As an Executor (the pool's post) it spawns (background saves). Any thread.
class ThreadPool final : public Pool {
public:
    static constexpr std::size_t DEFAULT_SPAWN_THREADS = 4;

    // Starts the gates' threads and `spawn_threads` threads for ungated jobs.
    // Fails when a thread cannot be started.
    static Result<std::unique_ptr<ThreadPool>> create(std::size_t spawn_threads = DEFAULT_SPAWN_THREADS);

    // Joins (see join).
    ~ThreadPool() override;

    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    void run_gated(Gate gate, std::function<void()> job) override;
    void run_gated_then(Gate gate, std::function<void()> job, std::function<void()> then) override;
    void spawn(std::function<void()> job) override;
    void post(std::function<void()> task) override;

    // Waits for every job asked so far, and for the jobs those ask in turn,
    // then ends the threads. Later jobs are dropped with a WARN (`run` gives
    // "job cancelled"). Call it from a thread that no job waits for, never from a
    // job. A second call does nothing.
    void join();

private:
    ThreadPool(std::array<std::unique_ptr<ContextThreads>, GATE_COUNT> gate_threads, std::unique_ptr<ContextThreads> spawn_threads);

    std::array<std::unique_ptr<ContextThreads>, GATE_COUNT> m_gate_threads;
    std::unique_ptr<ContextThreads> m_spawn_threads;
    GatedPool m_pool; // over the threads above, so it is built after them and goes first
};

}
