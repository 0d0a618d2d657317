/*
 * Runs posted tasks on an asio thread pool, logging what they throw so that a failure stays within
 * its task.
 */
#include "app/blocking_pool.h"

#include "logging/log.h"

#include <asio/post.hpp>
#include <exception>

namespace ky::app {

BlockingPool::BlockingPool(std::size_t threads)
    : m_pool(threads)
{
}

// Without this join, the pool's own destructor would abandon tasks not yet started.
BlockingPool::~BlockingPool() { join(); }

void BlockingPool::post(std::function<void()> task)
{
    asio::post(m_pool, [task = std::move(task)]() noexcept {
        try {
            task();
        } catch (std::exception const& error) {
            KY_ERROR("A background task failed: {}", error.what());
        } catch (...) {
            KY_ERROR("A background task failed");
        }
    });
}

void BlockingPool::join() { m_pool.join(); }

}
