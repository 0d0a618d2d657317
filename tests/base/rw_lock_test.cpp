/*
 * Checks shared and exclusive locking, and that a waiting writer goes before readers who arrive
 * later. The threaded tests poll waiting_writers() to learn that the writer has queued, then
 * release the shared hold and join the thread before the final checks.
 */
#include "base/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace ky {
namespace {

TEST(RwLock, readers_share_and_writers_exclude)
{
    RwLock lock;
    lock.lock_shared();
    EXPECT_TRUE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    // Two shared holds exist, one from lock_shared and one from the successful try, so both must
    // go before a writer can enter.
    lock.unlock_shared();
    lock.unlock_shared();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

TEST(RwLock, a_waiting_writer_holds_back_new_readers)
{
    RwLock lock;
    lock.lock_shared();
    std::atomic<bool> written { false };
    std::thread writer([&] {
        std::unique_lock guard(lock);
        written = true;
    });
    // Without this wait the try below could run before the writer has queued, and would succeed.
    while (lock.waiting_writers() == 0)
        std::this_thread::yield();
    // A reader that arrives now waits behind the writer instead of joining the holder.
    EXPECT_FALSE(lock.try_lock_shared());
    EXPECT_FALSE(written.load());
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written.load());
    std::shared_lock reader(lock);
    EXPECT_EQ(lock.waiting_writers(), 0u);
}

// A writer watches a short read end, and sleeps through a long one: either way it enters only
// once the read has ended.
TEST(RwLock, a_writer_enters_only_after_the_read_it_waited_for)
{
    for (auto hold : { std::chrono::microseconds(0), std::chrono::microseconds(100), std::chrono::microseconds(20'000) }) {
        RwLock lock;
        std::atomic<bool> reading { true };
        lock.lock_shared();
        // Starts true, so the check below passes only if the writer ran and stored false.
        bool saw_reader = true;
        std::thread writer([&] {
            std::unique_lock guard(lock);
            saw_reader = reading.load();
        });
        while (lock.waiting_writers() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(hold);
        // Cleared before the unlock: in the reverse order the writer could enter and still load
        // true.
        reading = false;
        lock.unlock_shared();
        writer.join();
        EXPECT_FALSE(saw_reader) << hold.count() << " us";
        EXPECT_EQ(lock.waiting_writers(), 0u);
        EXPECT_TRUE(lock.try_lock_shared());
        lock.unlock_shared();
    }
}
}
}
