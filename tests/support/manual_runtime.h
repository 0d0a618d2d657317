#pragma once

#include "blocking/async_runtime.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace ky::test {

// An async runtime whose tasks wait until the test runs them, with a clock the
// test moves. Timers fire in order of their time when the clock reaches it.
// Any thread may post; the test thread runs.
class ManualRuntime final : public blocking::AsyncRuntime {
public:
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ++m_posted;
    }

    void post_at(TimePoint when, std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back({ when, m_timer_sequence++, std::move(task) });
    }

    TimePoint now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    std::size_t posted() const
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

    // Runs the oldest task; false when there was none.
    bool run_one()
    {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return false;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        return true;
    }

    // Runs tasks, including those posted meanwhile, until none is left.
    void run_all()
    {
        while (run_one()) { }
    }

    // Moves the clock on and queues the timers that came due, earliest first.
    void advance(std::chrono::steady_clock::duration step)
    {
        std::vector<Timer> due;
        {
            std::lock_guard lock(m_mutex);
            m_now += step;
            auto split = std::stable_partition(m_timers.begin(), m_timers.end(), [&](Timer const& timer) { return timer.when > m_now; });
            due.assign(std::make_move_iterator(split), std::make_move_iterator(m_timers.end()));
            m_timers.erase(split, m_timers.end());
        }
        std::sort(due.begin(), due.end(), [](Timer const& a, Timer const& b) { return a.when != b.when ? a.when < b.when : a.sequence < b.sequence; });
        for (auto& timer : due)
            post(std::move(timer.task));
    }

private:
    struct Timer {
        TimePoint when;
        std::size_t sequence;
        std::function<void()> task;
    };

    mutable std::mutex m_mutex; // guards everything below
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    std::vector<Timer> m_timers; // guarded by m_mutex
    TimePoint m_now {}; // guarded by m_mutex
    std::size_t m_posted { 0 }; // guarded by m_mutex
    std::size_t m_timer_sequence { 0 }; // guarded by m_mutex
};

}
