// The writer-preferring lock under contention, checked by ThreadSanitizer.

#include "base/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace ky {
namespace {

// Four writers add to a plain counter under the exclusive lock while four readers check it under
// the shared one, so only the lock keeps the accesses apart.
TEST(RwLockThreads, keeps_a_counter_consistent_under_contention)
{
    RwLock lock;
    long counter = 0;
    // Atomic because several readers can hold the shared lock and set it at once.
    std::atomic<bool> torn { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2'000; ++i) {
                std::unique_lock guard(lock);
                counter += 2;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2'000; ++i) {
                std::shared_lock guard(lock);
                if (counter % 2 != 0)
                    torn = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 writers times 2,000 rounds times 2; a lost update would leave less.
    EXPECT_EQ(counter, 16'000);
    EXPECT_FALSE(torn.load());
}

}
}
