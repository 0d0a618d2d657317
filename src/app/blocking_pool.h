#pragma once

#include "base/executor.h"

#include <asio/thread_pool.hpp>
#include <cstddef>

namespace ky::app {

// Threads for work that may block on disk or other I/O, so that callers never do.
// Any thread may post; tasks must not throw (a throwing task is logged and dropped).
class BlockingPool final : public Executor {
public:
    explicit BlockingPool(std::size_t threads);
    ~BlockingPool() override;

    void post(std::function<void()> task) override;

    // Waits for the tasks posted so far and stops the threads.
    void join();

private:
    asio::thread_pool m_pool;
};

}
