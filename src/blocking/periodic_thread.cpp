/*
 * Runs named threads whose errors end in the log: a loop that waits a period and then makes a
 * pass, and a one-shot detached thread. start builds the loop object first and launches its thread
 * second; the loop then alternates between a stoppable wait and the pass until the pass answers
 * Stop, throws, or the object is destroyed.
 */
#include "blocking/periodic_thread.h"

#include "logging/log.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <stop_token>
#include <system_error>
#include <thread>

namespace ky::blocking {

namespace {

// The limit counts bytes without the terminating zero: a 20-byte name keeps its first 15.
constexpr std::size_t THREAD_NAME_BYTES = 15;

void name_this_thread(std::string const& name)
{
    // A name that is too long would be refused as a whole; the cut one is kept.
    pthread_setname_np(pthread_self(), name.substr(0, THREAD_NAME_BYTES).c_str());
}

// Must not be destroyed from within its own pass, because a thread cannot join itself.
class StoppablePeriodicThread final : public PeriodicThread {
public:
    StoppablePeriodicThread(std::string name, std::chrono::milliseconds period, std::function<Next()> pass)
        : m_name(std::move(name))
        , m_period(period)
        , m_pass(std::move(pass))
    {
    }

    // The jthread member asks for the stop and joins; the wait wakes at once.
    ~StoppablePeriodicThread() override = default;

    // Kept apart from the constructor so that the thread starts on a complete object and a failed
    // start can be returned as an error.
    Result<void> launch()
    {
        try {
            // The loop may run before this assignment is done, so it takes its stop token as an
            // argument and never reads m_thread.
            m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (std::system_error const&) {
            return Error("failed to spawn thread");
        }
        return {};
    }

private:
    void run(std::stop_token const& stop) noexcept
    {
        name_this_thread(m_name);
        try {
            while (true) {
                {
                    std::unique_lock lock(m_mutex);
                    // The predicate is always false, so a spurious wake-up cannot start a pass
                    // early; only the full period or a stop request ends the wait.
                    m_wake.wait_for(lock, stop, m_period, [] { return false; });
                    if (stop.stop_requested())
                        return;
                }
                // The lock's scope has ended, so the pass runs without the mutex.
                if (m_pass() == Next::Stop)
                    return;
            }
        } catch (...) {
            KY_ERROR("{}: the loop stopped on an unexpected error", m_name);
        }
    }

    std::string const m_name;
    std::chrono::milliseconds const m_period;
    std::function<Next()> m_pass;
    // Guards nothing; the wait needs a mutex.
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last, so that it stops before the members it uses go
};

}

Result<std::unique_ptr<PeriodicThread>> PeriodicThread::start(std::string name, std::chrono::milliseconds period, std::function<Next()> pass)
{
    auto thread = std::make_unique<StoppablePeriodicThread>(std::move(name), period, std::move(pass));
    KY_TRY_VOID(thread->launch());
    return std::unique_ptr<PeriodicThread>(std::move(thread));
}

Result<void> start_detached_thread(std::string name, std::function<void()> body)
{
    try {
        // The thread owns its name and body, but nothing can wait for it: whatever the body refers
        // to must outlive it.
        std::thread([name = std::move(name), body = std::move(body)]() noexcept {
            name_this_thread(name);
            try {
                body();
            } catch (...) {
                KY_ERROR("{}: the thread stopped on an unexpected error", name);
            }
        }).detach();
    } catch (std::system_error const&) {
        return Error("failed to spawn thread");
    }
    return {};
}

}
