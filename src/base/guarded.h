#pragma once

#include <mutex>
#include <utility>

namespace ky {

// A value that can be reached only while its lock is held. The lock is a
// std::mutex unless the owner names another with lock() and unlock().
template<typename T, typename Lock = std::mutex>
class Guarded {
public:
    template<typename... Args>
    explicit Guarded(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }

    template<typename F>
    decltype(auto) with_lock(F&& function)
    {
        std::lock_guard lock(m_lock);
        return std::forward<F>(function)(m_value);
    }

    template<typename F>
    decltype(auto) with_lock(F&& function) const
    {
        std::lock_guard lock(m_lock);
        return std::forward<F>(function)(m_value);
    }

private:
    mutable Lock m_lock;
    T m_value; // guarded by m_lock
};

}
