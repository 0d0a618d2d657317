#pragma once

#include "blocking/pool.h"

#include <cstddef>
#include <functional>
#include <mutex>

namespace ky::test {

// A worker pool that runs every job at once on the calling thread, gated or
// not, and counts them per gate.
class InlinePool final : public blocking::Pool {
public:
    void run_gated(blocking::Gate gate, std::function<void()> job) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_gated[static_cast<std::size_t>(gate)];
        }
        job();
    }

    void spawn(std::function<void()> job) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_spawned;
        }
        job();
    }

    std::size_t gated(blocking::Gate gate) const
    {
        std::lock_guard lock(m_mutex);
        return m_gated[static_cast<std::size_t>(gate)];
    }

    std::size_t spawned() const
    {
        std::lock_guard lock(m_mutex);
        return m_spawned;
    }

private:
    mutable std::mutex m_mutex; // guards the counts
    std::size_t m_gated[4] {}; // guarded by m_mutex
    std::size_t m_spawned { 0 }; // guarded by m_mutex
};

}
