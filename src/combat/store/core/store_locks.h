#pragma once

#include "base/guarded.h"
#include "base/rw_lock.h"

#include <cstdint>
#include <utility>

namespace ky::combat {

// The combat store's locks: its main reader-writer lock and the mutex of each
// side store.
enum class StoreLock : std::uint8_t {
    Main,
    Stagger,
    DamageNumbers,
    Character,
    LootLog,
    Ledger,
    LootRollLog,
    BlackMarketLog,
    KdaLog,
    Buffs,
    DeathRecaps,
    Skills,
    FlightPower,
};

// The store's lock order, noted per thread: the main lock first, then at most
// one side-store mutex, the one exception being `KdaLog` taken while
// `DeathRecaps` is held; a holder of a side-store mutex never asks for the main
// lock, and no lock is taken twice (the main lock is not recursive, not even
// for two readers, since a waiting writer would stop the second). A take that
// breaks this order could deadlock against another thread even where no test
// ever sees the two meet, so debug builds check every take; release builds note
// nothing.
namespace store_locks {

// Whether a thread holding `held` (one bit per StoreLock, by its value) may take `lock`.
bool allowed(std::uint32_t held, StoreLock lock);

// Called on a take that breaks the order, with the lock wanted and the locks
// held. The default handler writes both to stderr and aborts.
using ViolationHandler = void (*)(StoreLock lock, std::uint32_t held);
// Replaces the handler for every thread; gives the previous one. For tests.
ViolationHandler set_violation_handler(ViolationHandler handler);

// Notes that the calling thread is about to take `lock`, checking the order
// first; and that it released it. Nothing in release builds.
#ifdef NDEBUG
inline void note_taken(StoreLock)
{
}
inline void note_released(StoreLock) { }
#else
void note_taken(StoreLock lock);
void note_released(StoreLock lock);
#endif
// The locks the calling thread holds, one bit per StoreLock.
std::uint32_t held();

}

// Holds the note of one taken lock for a scope.
class NotedLockScope {
public:
    explicit NotedLockScope(StoreLock lock)
        : m_lock(lock)
    {
        store_locks::note_taken(lock);
    }
    ~NotedLockScope() { store_locks::note_released(m_lock); }
    NotedLockScope(NotedLockScope const&) = delete;
    NotedLockScope& operator=(NotedLockScope const&) = delete;

private:
    StoreLock m_lock;
};

// The store's main lock: a writer-preferring RwLock whose takes are noted.
class NotedRwLock {
public:
    void lock()
    {
        store_locks::note_taken(StoreLock::Main);
        m_lock.lock();
    }
    bool try_lock()
    {
        store_locks::note_taken(StoreLock::Main);
        if (m_lock.try_lock())
            return true;
        store_locks::note_released(StoreLock::Main);
        return false;
    }
    void unlock()
    {
        m_lock.unlock();
        store_locks::note_released(StoreLock::Main);
    }
    void lock_shared()
    {
        store_locks::note_taken(StoreLock::Main);
        m_lock.lock_shared();
    }
    bool try_lock_shared()
    {
        store_locks::note_taken(StoreLock::Main);
        if (m_lock.try_lock_shared())
            return true;
        store_locks::note_released(StoreLock::Main);
        return false;
    }
    void unlock_shared()
    {
        m_lock.unlock_shared();
        store_locks::note_released(StoreLock::Main);
    }

private:
    RwLock m_lock;
};

// A side store of DataStorage: a value behind its own lock, reached only
// through with_lock, whose takes are noted as `Lock`. The lock is an RwLock
// taken for writing only: a free one is taken and released with one atomic
// step each, where a mutex costs two library calls, and the capture thread
// takes a side store for nearly every hit and map load.
template<typename T, StoreLock Lock>
class SideStore {
public:
    template<typename F>
    decltype(auto) with_lock(F&& function)
    {
        NotedLockScope note(Lock);
        return m_value.with_lock(std::forward<F>(function));
    }

    template<typename F>
    decltype(auto) with_lock(F&& function) const
    {
        NotedLockScope note(Lock);
        return m_value.with_lock(std::forward<F>(function));
    }

private:
    Guarded<T, RwLock> m_value;
};

}
