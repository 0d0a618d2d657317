#pragma once

#include "base/executor.h"
#include "base/result.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky::blocking {

// An asio io_context run by a fixed number of threads that all carry one name
// (at most 15 characters, the kernel's limit). The threads stay while the
// context has nothing to do, until `finish` or `stop`. Any thread, but `join`
// never from one of its own threads.
class ContextThreads final : public Executor {
public:
    // Starts `count` threads named `name`. Fails when the context or a thread
    // cannot be made; threads started before the failure are stopped again.
    static Result<std::unique_ptr<ContextThreads>> create(std::size_t count, std::string name);

    // Stops the context and joins the threads.
    ~ContextThreads() override;

    ContextThreads(ContextThreads const&) = delete;
    ContextThreads& operator=(ContextThreads const&) = delete;

    // Runs `task` on one of the threads; a throwing task is logged at ERROR.
    // After `stop`, tasks never run (they are destroyed with the context).
    void post(std::function<void()> task) override;

    asio::io_context& context() { return m_context; }

    // Lets the threads end once the context has no work left.
    void finish();
    // Makes the threads end after the handlers running now; queued handlers
    // and pending timers never run.
    void stop();
    // Waits for the threads to end (after `finish` or `stop`).
    void join();

    // Whether the calling thread is one of these threads.
    bool is_own_thread() const;

private:
    explicit ContextThreads(std::string name);

    Result<void> start(std::size_t count);
    void run_thread() noexcept;

    std::string const m_name;
    std::string const m_task_label; // names the threads in log lines
    asio::io_context m_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::vector<std::thread> m_threads; // changed only by create, join and the destructor
};

}
