#include "base/rw_lock.h"

namespace ky {

void RwLock::lock()
{
    std::unique_lock guard(m_mutex);
    ++m_waiting_writers;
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
    {
        std::lock_guard guard(m_mutex);
        m_writer = false;
    }
    // A waiting writer goes first; the readers re-check and wait again while one is queued.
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
