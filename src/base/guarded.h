#pragma once

#include <mutex>
#include <utility>

namespace ky {

// A value that can be reached only while its mutex is held.
template<typename T>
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
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }

    template<typename F>
    decltype(auto) with_lock(F&& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value; // guarded by m_mutex
};

}
