/*
 * Runs watcher bodies on detached threads and lets their steps reach the shell only through a gate
 * that can be shut. start_watch_thread hands a body to the environment's thread start, and the
 * body can then call poll, which sleeps outside the gate and makes each pass inside it. Once
 * end_watchers has closed the process's gate, run refuses the step, so a poll ends at its next
 * pass.
 */
#include "windows/watch_thread.h"

#include "logging/log.h"

#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace ky::windows {

namespace {

// Linux takes thread names of at most 16 bytes, the terminating null included.
constexpr std::size_t WATCH_THREAD_NAME_BYTES = 15;

class SteadyClock final : public WatchClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

Result<void> start_detached(std::string name, std::unique_ptr<ThreadBody> body)
{
    try {
        // A thread that cannot be made destroys the lambda, and the body with it.
        std::thread([name = std::move(name), body = std::move(body)]() mutable noexcept {
            // A name that is too long would be refused as a whole; the cut one is kept.
            pthread_setname_np(pthread_self(), name.substr(0, WATCH_THREAD_NAME_BYTES).c_str());
            body->run();
            body.reset();
        }).detach();
    } catch (std::system_error const&) {
        return Error("failed to spawn thread");
    }
    return {};
}

}

bool ShellGate::run(std::function<void()> const& step)
{
    // Held through the step and not just for the check; let go earlier, close could return while
    // the step still uses the shell.
    std::shared_lock lock(m_mutex);
    if (m_closed)
        return false;
    step();
    return true;
}

void ShellGate::close()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
}

WatchEnv const& system_watch_env()
{
    static SteadyClock clock;
    static ShellGate gate;
    // The environment is const, yet end_watchers can close its gate, because it holds only a
    // pointer to it.
    static WatchEnv const env {
        .start_thread = &start_detached,
        .clock = &clock,
        .open_probe = &front_window::open_probe,
        .gate = &gate,
    };
    return env;
}

void end_watchers() { system_watch_env().gate->close(); }

bool start_watch_thread(WatchEnv const& env, std::string const& name, std::string const& label, std::unique_ptr<ThreadBody> body)
{
    auto started = env.start_thread(name, std::move(body));
    if (!started) {
        KY_WARN("The {} thread for the window {} could not start ({}); skipped", name, label, started.error().message());
        return false;
    }
    return true;
}

std::uint32_t poll(WatchEnv const& env, PollPlan plan, std::function<Watch(WatchClock::TimePoint now)> const& pass)
{
    std::uint32_t done = 0;
    while (done < plan.passes) {
        // Slept without the gate's lock, so close never waits for a sleeping watcher. A plan of
        // 150 ms, 50 ms and 1,201 passes sleeps at most 150 + 1,200 x 50 = 60,150 ms.
        env.clock->sleep_for(done == 0 ? plan.first : plan.period);
        Watch next = Watch::Stop;
        // A refused pass is not counted, one that answers Stop is: Stop on the third pass returns
        // 3, a gate closed before it returns 2.
        if (!env.gate->run([&] { next = pass(env.clock->now()); }))
            break;
        ++done;
        if (next == Watch::Stop)
            break;
    }
    return done;
}

}
