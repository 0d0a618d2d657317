#include "base/rw_lock.h"

#include <chrono>

namespace ky {

namespace {

constexpr auto SPIN_FOR = std::chrono::microseconds(400);

// Tells the processor this is a wait loop, so the other hardware thread of its core runs on.
void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}

void RwLock::lock()
{
    std::unique_lock guard(m_mutex);
    // A free lock is taken at once, without reading the clock.
    if (!m_writer && m_readers == 0) {
        m_writer = true;
        return;
    }
    ++m_waiting_writers;
    // A writer mostly waits for one short read to end. Watching for it a little while catches
    // the release at once; a sleeping thread's wake-up can take milliseconds on a busy machine.
    // Readers already queue behind this writer meanwhile.
    auto const until = std::chrono::steady_clock::now() + SPIN_FOR;
    while ((m_writer || m_readers != 0) && std::chrono::steady_clock::now() < until) {
        guard.unlock();
        for (int i = 0; i < 64; ++i)
            spin_pause();
        guard.lock();
    }
    m_writer_gate.wait(guard, [this] { return !m_writer && m_readers == 0; });
    --m_waiting_writers;
    m_writer = true;
}

bool RwLock::try_lock()
{
    std::lock_guard guard(m_mutex);
    if (m_writer || m_readers != 0)
        return false;
    m_writer = true;
    return true;
}

void RwLock::unlock()
{
    bool wake_writer = false;
    {
        std::lock_guard guard(m_mutex);
        m_writer = false;
        // A writer that sleeps counted itself as waiting before it slept.
        wake_writer = m_waiting_writers != 0;
    }
    // A waiting writer goes first; the readers re-check and wait again while one is queued.
    if (wake_writer)
        m_writer_gate.notify_one();
    m_reader_gate.notify_all();
}

void RwLock::lock_shared()
{
    std::unique_lock guard(m_mutex);
    m_reader_gate.wait(guard, [this] { return !m_writer && m_waiting_writers == 0; });
    ++m_readers;
}

bool RwLock::try_lock_shared()
{
    std::lock_guard guard(m_mutex);
    if (m_writer || m_waiting_writers != 0)
        return false;
    ++m_readers;
    return true;
}

void RwLock::unlock_shared()
{
    bool wake_writer = false;
    {
        std::lock_guard guard(m_mutex);
        --m_readers;
        wake_writer = m_readers == 0 && m_waiting_writers != 0;
    }
    if (wake_writer)
        m_writer_gate.notify_one();
}

std::size_t RwLock::waiting_writers() const
{
    std::lock_guard guard(m_mutex);
    return m_waiting_writers;
}

}
