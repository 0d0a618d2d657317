#pragma once

#include "blocking/async_runtime.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace ky::test {

// An async runtime whose clock and work move only when the test says: posted
// tasks wait for `run_ready`, timers for the clock to reach them. The clock
// starts at an arbitrary fixed point. Any thread may post; one test thread runs.
class SteppedRuntime final : public blocking::AsyncRuntime {
public:
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(task));
    }

    void post_at(TimePoint when, std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_timers.emplace(std::pair(when, m_next_timer++), std::move(task));
    }

    TimePoint now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    // Runs posted tasks, and the timers due now, including those they post,
    // until none is left. Returns how many ran.
    std::size_t run_ready()
    {
        std::size_t ran = 0;
        while (auto task = take_ready()) {
            task();
            ++ran;
        }
        return ran;
    }

    // Moves the clock forward in steps from timer to timer up to `when`, firing
    // each timer at its own time (timers of one time in the order set) and running
    // the tasks they post; the clock then stands at `when`. Returns how many ran.
    std::size_t advance_to(TimePoint when)
    {
        std::size_t ran = run_ready();
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_timers.empty() || m_timers.begin()->first.first > when)
                    break;
                m_now = std::max(m_now, m_timers.begin()->first.first);
            }
            ran += run_ready();
        }
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, when);
        return ran;
    }

    std::size_t advance(std::chrono::steady_clock::duration by) { return advance_to(now() + by); }

    std::size_t pending_timers() const
    {
        std::lock_guard lock(m_mutex);
        return m_timers.size();
    }

    // When the earliest timer is due; the clock's time when there is none.
    TimePoint next_timer() const
    {
        std::lock_guard lock(m_mutex);
        return m_timers.empty() ? m_now : m_timers.begin()->first.first;
    }

private:
    std::function<void()> take_ready()
    {
        std::lock_guard lock(m_mutex);
        if (!m_ready.empty()) {
            auto task = std::move(m_ready.front());
            m_ready.pop_front();
            return task;
        }
        if (!m_timers.empty() && m_timers.begin()->first.first <= m_now) {
            auto task = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            return task;
        }
        return {};
    }

    mutable std::mutex m_mutex;
    TimePoint m_now { std::chrono::hours(1000) }; // guarded by m_mutex
    std::deque<std::function<void()>> m_ready; // guarded by m_mutex
    // Keyed by time, then by the order set.
    std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> m_timers; // guarded by m_mutex
    std::uint64_t m_next_timer { 0 }; // guarded by m_mutex
};

}
