/*
 * Owns the threads behind the gates and the ungated jobs, and leaves counting and queueing to the
 * GatedPool built over them. create starts the threads before the pool object exists, the calls
 * are forwarded, and join first drains the pool and then ends the threads.
 */
#include "blocking/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace ky::blocking {

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t spawn_threads)
{
    std::array<std::unique_ptr<ContextThreads>, GATE_COUNT> gate_threads;
    for (std::size_t index = 0; index < GATE_COUNT; ++index) {
        auto gate = static_cast<Gate>(index);
        // One thread is enough for a gate with one permit. If a later start fails, the unique_ptrs
        // release the threads already created.
        gate_threads[index] = KY_TRY(ContextThreads::create(1, "gate-" + std::string(gate_name(gate))));
    }
    auto spawn = KY_TRY(ContextThreads::create(spawn_threads, "blocking-pool"));
    return std::unique_ptr<ThreadPool>(new ThreadPool(std::move(gate_threads), std::move(spawn)));
}

ThreadPool::ThreadPool(std::array<std::unique_ptr<ContextThreads>, GATE_COUNT> gate_threads, std::unique_ptr<ContextThreads> spawn_threads)
    : m_gate_threads(std::move(gate_threads))
    , m_spawn_threads(std::move(spawn_threads))
    , m_pool(PoolExecutors {
          .update = *m_gate_threads[static_cast<std::size_t>(Gate::Update)],
          .query = *m_gate_threads[static_cast<std::size_t>(Gate::Query)],
          .history = *m_gate_threads[static_cast<std::size_t>(Gate::History)],
          .icon = *m_gate_threads[static_cast<std::size_t>(Gate::Icon)],
          .spawn = *m_spawn_threads,
      })
{
}

ThreadPool::~ThreadPool() { join(); }

void ThreadPool::run_gated(Gate gate, std::function<void()> job) { m_pool.run_gated(gate, std::move(job)); }

void ThreadPool::run_gated_then(Gate gate, std::function<void()> job, std::function<void()> then)
{
    m_pool.run_gated_then(gate, std::move(job), std::move(then));
}

void ThreadPool::spawn(std::function<void()> job) { m_pool.spawn(std::move(job)); }

void ThreadPool::post(std::function<void()> task) { m_pool.spawn(std::move(task)); }

void ThreadPool::join()
{
    // A job that joined would wait for itself, since it counts as in flight until it returns.
    assert(!m_spawn_threads->is_own_thread());
    assert(std::none_of(m_gate_threads.begin(), m_gate_threads.end(), [](auto const& threads) { return threads->is_own_thread(); }));
    // Draining comes first, because queued jobs and the jobs they ask for still need running
    // threads. Then all groups are told to finish before the first join.
    m_pool.close_when_idle();
    for (auto& threads : m_gate_threads)
        threads->finish();
    m_spawn_threads->finish();
    for (auto& threads : m_gate_threads)
        threads->join();
    m_spawn_threads->join();
}

}
