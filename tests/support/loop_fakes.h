#pragma once

#include "blocking/pool.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace ky::test {

// A worker pool whose jobs wait until the test runs them, gated or not, in
// asking order. Any thread.
class ManualPool final : public blocking::Pool {
public:
    struct Job {
        std::optional<blocking::Gate> gate; // none for spawned jobs
        std::function<void()> body;
    };

    void run_gated(blocking::Gate gate, std::function<void()> job) override { push({ gate, std::move(job) }); }
    void spawn(std::function<void()> job) override { push({ std::nullopt, std::move(job) }); }

    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

    // The gate of the oldest waiting job, none for a spawned one. Needs a job.
    std::optional<blocking::Gate> next_gate() const
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.front().gate;
    }

    // Runs the oldest job; false when there was none.
    bool run_one()
    {
        Job job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty())
                return false;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job.body();
        return true;
    }

    void run_all()
    {
        while (run_one()) { }
    }

private:
    void push(Job job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }

    mutable std::mutex m_mutex;
    std::deque<Job> m_jobs; // guarded by m_mutex
};

}
