#pragma once

#include "blocking/async_runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ky::test {

// An async runtime whose clock and work move only when the test says. Every
// task has a due time (post() is due at the current time) and runs in due-time
// order, posting order among equal times. The clock starts at an arbitrary
// fixed point. Any thread may post; one test thread runs.
class FakeRuntime final : public blocking::AsyncRuntime {
public:
    using Clock = std::chrono::steady_clock;

    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace(std::pair { m_now, m_sequence++ }, std::move(task));
        ++m_posted;
    }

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

    // Runs every task due by now, including those they post that are due too.
    // Answers how many ran.
    std::size_t run_ready()
    {
        std::size_t ran = 0;
        while (auto task = take_due()) {
            (*task)();
            ++ran;
        }
        return ran;
    }

    // Moves the clock forward in steps from task to task up to `when`, running
    // each at its own time together with what it posts; the clock then stands at
    // `when`. Answers how many ran.
    std::size_t advance_to(TimePoint when)
    {
        std::size_t ran = run_ready();
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty() || m_tasks.begin()->first.first > when)
                    break;
                m_now = std::max(m_now, m_tasks.begin()->first.first);
            }
            ran += run_ready();
        }
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, when);
        return ran;
    }

    // Moves the clock only, as time that passes while something else happens:
    // what came due waits for run_ready().
    void advance(Clock::duration by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

    // Moves the clock to the earliest task (never backwards) and runs that task
    // alone; false when nothing is pending.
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

    // When the earliest task is due; none when nothing is pending.
    std::optional<TimePoint> next_due() const
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return std::nullopt;
        return m_tasks.begin()->first.first;
    }

    // Tasks waiting, due or not.
    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    // How many tasks post() took, ever.
    std::size_t posted() const
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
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
    // Keyed by due time, then by posting order.
    std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> m_tasks; // guarded by m_mutex
    std::uint64_t m_sequence { 0 }; // guarded by m_mutex
    std::size_t m_posted { 0 }; // guarded by m_mutex
    mutable std::uint64_t m_now_calls { 0 }; // guarded by m_mutex
};

}
