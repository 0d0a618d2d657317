#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace ky::shell {

// One shared value per type, registered once and never replaced: what the
// commands and hooks look up as the application's state. Any thread.
class StateRegistry {
public:
    // Registers `value` as the one T. Answers false (and keeps the first) when a
    // T is already registered.
    template<typename T>
    bool manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        return m_values.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered T, or null before it is registered.
    template<typename T>
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(std::type_index(typeid(T)));
        if (found == m_values.end())
            return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex; // guards m_values
    // The registry shares each value with every caller that looks it up.
    std::map<std::type_index, std::shared_ptr<void>> m_values; // guarded by m_mutex
};

}
