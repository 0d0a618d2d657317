#pragma once

#include "platform/pointer.h"

#include <mutex>
#include <optional>

namespace ky::test {

// A pointer a test moves by hand; without a place it fails like a desktop that
// does not answer. Any thread.
class FakePointer final : public platform::Pointer {
public:
    Result<platform::PointerState> read() override
    {
        std::lock_guard lock(m_mutex);
        ++m_reads;
        if (!m_state)
            return Error("no pointer");
        return *m_state;
    }

    void move_to(int x, int y)
    {
        std::lock_guard lock(m_mutex);
        m_state = platform::PointerState { .x = x, .y = y };
    }
    void remove()
    {
        std::lock_guard lock(m_mutex);
        m_state.reset();
    }
    int reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<platform::PointerState> m_state; // guarded by m_mutex
    int m_reads { 0 }; // guarded by m_mutex
};

}
