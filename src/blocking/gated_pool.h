#pragma once

#include "base/executor.h"
#include "blocking/gate_queue.h"
#include "blocking/pool.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ky::blocking {

// Where the pool's jobs run: one executor per gate and one for ungated jobs. To
// keep a gated job from ever waiting for a thread behind another gate's job,
// the program gives each gate threads of its own.
struct PoolExecutors {
    Executor& update;
    Executor& query;
    Executor& history;
    Executor& icon;
    Executor& spawn;
};

// The worker pool's rules over given executors: the four gates, ungated jobs,
// and an orderly end that waits for every job in flight. As an `Executor` it
// spawns, so background saves share the pool. The executors must outlive it.
// Any thread.
class GatedPool final : public Pool {
public:
    explicit GatedPool(PoolExecutors executors);

    void run_gated(Gate gate, std::function<void()> job) override;
    void run_gated_then(Gate gate, std::function<void()> job, std::function<void()> then) override;
    void spawn(std::function<void()> job) override;
    void post(std::function<void()> task) override { spawn(std::move(task)); }

    // Blocks until no job is queued or running (jobs that running jobs ask for
    // count too), then refuses every later job: it is dropped unrun with a
    // WARN, and `run` hands its caller "job cancelled". Must not be called from
    // a job, nor while a job waits for the calling thread.
    void close_when_idle();

    // Jobs asked for and not yet finished (with their completions).
    std::size_t in_flight() const;

private:
    // False when the pool is closed; else counts one more job in flight.
    bool begin_job();
    void end_job();

    Executor& m_spawn;
    std::array<GateQueue, GATE_COUNT> m_gates;

    // Guards the count of jobs in flight and the closed flag.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_in_flight { 0 }; // guarded by m_mutex
    bool m_closed { false }; // guarded by m_mutex
};

}
