#include "base/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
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
}
}
