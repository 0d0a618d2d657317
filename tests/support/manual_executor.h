#pragma once

#include "base/executor.h"

#include <deque>
#include <functional>
#include <mutex>

namespace ky::test {

// Holds posted tasks until the test runs them, so a test decides exactly when
// background work happens.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ++m_posted;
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

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    std::size_t m_posted { 0 }; // guarded by m_mutex
};

}
