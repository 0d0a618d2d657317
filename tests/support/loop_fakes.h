#pragma once

#include "blocking/async_runtime.h"
#include "blocking/pool.h"
#include "support/inline_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ky::test {

// An async runtime whose clock stands still until the test moves it, and whose
// tasks run only when the test says so, in due-time order (posting order among
// equal times). post() is due at the current time. Any thread.
class TimedRuntime final : public blocking::AsyncRuntime {
public:
    using Clock = std::chrono::steady_clock;

    void post(std::function<void()> task) override { post_at(now(), std::move(task)); }

    void post_at(TimePoint when, std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace(std::pair { when, m_sequence++ }, std::move(task));
    }

    TimePoint now() const override
    {
        std::lock_guard lock(m_mutex);
        ++m_now_calls;
        m_changed.notify_all();
        return m_now;
    }

    void advance(Clock::duration by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

    // Runs every task due by now, including those they post that are due too.
    // Answers how many ran.
    std::size_t run_due()
    {
        std::size_t ran = 0;
        while (auto task = take_due()) {
            (*task)();
            ++ran;
        }
        return ran;
    }

    // Moves the clock to the earliest pending task (never backwards) and runs
    // that task alone; false when nothing is pending.
    bool run_next()
    {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return false;
            m_now = std::max(m_now, m_tasks.begin()->first.first);
            task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
        }
        task();
        return true;
    }

    std::optional<TimePoint> next_due() const
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return std::nullopt;
        return m_tasks.begin()->first.first;
    }

    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    std::uint64_t now_calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_now_calls;
    }

    // Blocks until now() has been asked more than `count` times (for tests that
    // let a job on another thread take its start time first).
    void wait_for_now_calls_above(std::uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_now_calls > count; });
    }

private:
    std::optional<std::function<void()>> take_due()
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty() || m_tasks.begin()->first.first > m_now)
            return std::nullopt;
        auto task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        return task;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    TimePoint m_now { std::chrono::hours(1000) }; // guarded by m_mutex
    std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> m_tasks; // guarded by m_mutex
    std::uint64_t m_sequence { 0 }; // guarded by m_mutex
    mutable std::uint64_t m_now_calls { 0 }; // guarded by m_mutex
};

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
