#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ky {

// A reader-writer lock that prefers writers: once a writer waits, new readers
// wait behind it, so a steady stream of readers can never starve the one
// writer. A writer first watches the holders for a fraction of a millisecond
// (reads are short copies) before it sleeps, so it is not left waiting on a
// wake-up. Usable with std::unique_lock and std::shared_lock. Not recursive.
// Any thread.
//
// Nearly every take finds the lock free (the capture thread writes a few
// times per game message, and readers come a few times a second): while no
// thread waits, a take and a release are each one atomic step on `m_state`.
// A thread that has to wait counts itself under the mutex and marks the state,
// which sends every take and release through the mutex until no one waits.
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
    // m_state: WRITER while a writer holds the lock, READER once per reader
    // holding it, and WAITERS while a thread waits (or is about to) in the slow
    // path. Set and cleared only with m_mutex held.
    static constexpr std::uint32_t WRITER = 1;
    static constexpr std::uint32_t WAITERS = 2;
    static constexpr std::uint32_t READER = 4;
    static constexpr std::uint32_t HOLDERS = ~WAITERS;

    // Adds a reader unless the state holds one of the `blocking` bits.
    bool add_reader_unless(std::uint32_t blocking);
    void lock_shared_slowly();
    // Clears WAITERS once no one waits; m_mutex held.
    void settle_waiters();

    std::atomic<std::uint32_t> m_state { 0 };
    mutable std::mutex m_mutex;
    // Guards the counters below; readers and writers wait on their own conditions.
    std::condition_variable m_reader_gate;
    std::condition_variable m_writer_gate;
    std::size_t m_waiting_writers { 0 }; // guarded by m_mutex
    std::size_t m_waiting_readers { 0 }; // guarded by m_mutex
};

}
