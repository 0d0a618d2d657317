#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ky {

// A reader-writer lock that prefers writers: once a writer waits, new readers
// wait behind it, so a steady stream of readers can never starve the one
// writer. A writer first watches the holders for a fraction of a millisecond
// (reads are short copies) before it sleeps, so it is not left waiting on a
// wake-up. Usable with std::unique_lock and std::shared_lock. Not recursive.
// Any thread.
class RwLock {
public:
    RwLock() = default;
    RwLock(RwLock const&) = delete;
    RwLock& operator=(RwLock const&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    // Fails while a writer holds the lock or waits for it.
    bool try_lock_shared();
    void unlock_shared();

    // How many writers wait right now; for tests that need to know a writer is queued.
    std::size_t waiting_writers() const;

private:
    mutable std::mutex m_mutex;
    // Guards the counters below; readers and writers wait on their own conditions.
    std::condition_variable m_reader_gate;
    std::condition_variable m_writer_gate;
    std::size_t m_readers { 0 }; // guarded by m_mutex
    std::size_t m_waiting_writers { 0 }; // guarded by m_mutex
    bool m_writer { false }; // guarded by m_mutex
};

}
