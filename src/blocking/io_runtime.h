#pragma once

#include "base/result.h"
#include "blocking/async_runtime.h"
#include "blocking/context_threads.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace ky::blocking {

// The program's async runtime: an asio io_context run by threads named
// "async-runtime" (one unless asked otherwise), with timers on the steady clock.
// Tasks must not block for long (slow work goes to the worker pool). A task or
// timer that throws is logged at ERROR and the runtime goes on. Any thread.
class IoRuntime final : public AsyncRuntime {
public:
    // One thread: its tasks are short, and with two the threads hand every timer
    // between them (the one waiting in the reactor wakes the other to run the
    // handler), some three wake-ups a tick where one does.
    static constexpr std::size_t DEFAULT_THREADS = 1;

    // Starts `threads` threads. Fails when a thread cannot be started.
    static Result<std::unique_ptr<IoRuntime>> create(std::size_t threads = DEFAULT_THREADS);

    // Stops and joins.
    ~IoRuntime() override;

    IoRuntime(IoRuntime const&) = delete;
    IoRuntime& operator=(IoRuntime const&) = delete;

    void post(std::function<void()> task) override;
    // Each timer lives until it fires, or until the runtime is destroyed.
    void post_at(TimePoint when, std::function<void()> task) override;
    TimePoint now() const override;

    // Ends the runtime: tasks running now finish, queued tasks and pending
    // timers never run, and later posts are ignored. Any thread, also a task.
    void stop();
    // Waits for the threads to end after `stop`. Never from a runtime task.
    void join();

private:
    explicit IoRuntime(std::unique_ptr<ContextThreads> threads);

    std::unique_ptr<ContextThreads> m_threads;
};

}
