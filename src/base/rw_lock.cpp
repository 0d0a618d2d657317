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

// Every take is an exchange that expects the holders it saw, so two can never
// both succeed.
bool RwLock::add_reader_unless(std::uint32_t blocking)
{
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    while ((state & blocking) == 0) {
        if (m_state.compare_exchange_weak(state, state + READER, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RwLock::settle_waiters()
{
    if (m_waiting_writers == 0 && m_waiting_readers == 0)
        m_state.fetch_and(~WAITERS, std::memory_order_relaxed);
}

void RwLock::lock()
{
    // A free lock is taken at once, without the mutex or the clock.
    std::uint32_t expected = 0;
    if (m_state.compare_exchange_strong(expected, WRITER, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    std::unique_lock guard(m_mutex);
    ++m_waiting_writers;
    // From here every release goes through the mutex and wakes the waiters,
    // and new readers queue behind this writer.
    m_state.fetch_or(WAITERS);
    if (!try_lock()) {
        // A writer mostly waits for one short read to end. Watching for it a little while catches
        // the release at once; a sleeping thread's wake-up can take milliseconds on a busy machine.
        auto const until = std::chrono::steady_clock::now() + SPIN_FOR;
        bool taken = false;
        while (!taken && std::chrono::steady_clock::now() < until) {
            guard.unlock();
            for (int i = 0; i < 64; ++i)
                spin_pause();
            guard.lock();
            taken = try_lock();
        }
        if (!taken)
            m_writer_gate.wait(guard, [this] { return try_lock(); });
    }
    --m_waiting_writers;
    settle_waiters();
}

bool RwLock::try_lock()
{
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    while ((state & HOLDERS) == 0) {
        if (m_state.compare_exchange_weak(state, state | WRITER, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RwLock::unlock()
{
    std::uint32_t expected = WRITER;
    if (m_state.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed))
        return;
    bool wake_writer = false;
    {
        std::lock_guard guard(m_mutex);
        m_state.fetch_and(~WRITER, std::memory_order_release);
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
    if (!add_reader_unless(WRITER | WAITERS))
        lock_shared_slowly();
}

void RwLock::lock_shared_slowly()
{
    std::unique_lock guard(m_mutex);
    ++m_waiting_readers;
    m_state.fetch_or(WAITERS);
    m_reader_gate.wait(guard, [this] { return m_waiting_writers == 0 && add_reader_unless(WRITER); });
    --m_waiting_readers;
    settle_waiters();
}

bool RwLock::try_lock_shared()
{
    if (add_reader_unless(WRITER | WAITERS))
        return true;
    if ((m_state.load(std::memory_order_relaxed) & WRITER) != 0)
        return false;
    // Someone waits: only a waiting writer turns a reader away.
    std::lock_guard guard(m_mutex);
    return m_waiting_writers == 0 && add_reader_unless(WRITER);
}

void RwLock::unlock_shared()
{
    std::uint32_t const before = m_state.fetch_sub(READER, std::memory_order_release);
    // The last reader out wakes a waiting writer.
    if ((before & WAITERS) == 0 || (before & HOLDERS) != READER)
        return;
    bool wake_writer = false;
    {
        std::lock_guard guard(m_mutex);
        wake_writer = m_waiting_writers != 0;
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
