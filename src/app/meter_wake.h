#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace ky::app {

// How a resting DPS update loop learns that one of its inputs may have changed.
// The loop arms it before it reads its inputs and rests only when they stood
// still; whatever changes the store or the calculator afterwards (the capture
// dispatcher after each packet, every command) calls wake(), and only the first
// call after arming reaches the loop. A change that calls nothing is still seen
// at the loop's next resend, 2 s at most.
//
// Any thread. wake() costs one atomic read while the loop is not resting.
class MeterWake {
public:
    // Calls the waker once if the loop is armed.
    void wake()
    {
        // Pairs with arm(): either the loop reads the change, or this reads the arm.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!m_armed.load(std::memory_order_relaxed) || !m_armed.exchange(false))
            return;
        std::function<void()> waker;
        {
            std::lock_guard lock(m_mutex);
            waker = m_waker;
        }
        if (waker)
            waker();
    }

    // The loop: the next wake() calls the waker. Before the inputs are read.
    void arm()
    {
        m_armed.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

    // The loop: it does not rest after all.
    void disarm() { m_armed.store(false); }

    // The loop, once: what a wake does (it posts to the runtime).
    void set_waker(std::function<void()> waker)
    {
        std::lock_guard lock(m_mutex);
        m_waker = std::move(waker);
    }

private:
    std::atomic<bool> m_armed { false };
    std::mutex m_mutex;
    std::function<void()> m_waker; // guarded by m_mutex
};

}
