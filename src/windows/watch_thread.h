#pragma once

#include "base/result.h"
#include "platform/front_window.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

namespace ky::windows {

// The state and body of one watcher thread. The thread owns it and destroys it
// when the body returns; a thread that never starts destroys it unstarted, so
// whatever it holds (a label guard) is let go either way.
class ThreadBody {
public:
    virtual ~ThreadBody() = default;
    virtual void run() noexcept = 0;
};

// Starts a detached thread named `name` that runs the body once. Fails with the
// reason when the thread cannot be made; the body is destroyed then.
using ThreadStart = std::function<Result<void>(std::string name, std::unique_ptr<ThreadBody> body)>;

// The watchers' clock: steady time and the waits between their passes.
class WatchClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    virtual TimePoint now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// Lets the watcher threads, which nobody joins, reach the shell only while it
// lives: each step runs under a shared hold, and closing waits for the steps in
// flight and refuses every later one. Any thread.
class ShellGate {
public:
    // Runs the step unless the gate is closed; answers whether it ran. A step
    // neither closes the gate nor runs a step of its own through it.
    bool run(std::function<void()> const& step);
    // Closes the gate once the steps in flight are done. Call it after the
    // shell's event loop has ended (the steps' shell calls then answer at once)
    // and before the shell is destroyed.
    void close();

private:
    // Guards m_closed; held shared by every step.
    std::shared_mutex m_mutex;
    bool m_closed { false }; // guarded by m_mutex
};

// What the watchers run on: their thread start, their clock, the desktop probe
// each thread opens for itself and the gate to the shell. The process's own
// lives for the whole run; tests make their own.
struct WatchEnv {
    ThreadStart start_thread;
    WatchClock* clock; // never null
    std::function<std::unique_ptr<front_window::Probe>()> open_probe;
    ShellGate* gate; // never null
};

WatchEnv const& system_watch_env();

// Ends the program's watchers' use of the shell (see ShellGate::close): the
// start-up code calls it after the event loop, before the shell goes.
void end_watchers();

// Starts a watcher thread; one that cannot start is logged at WARN and skipped
// (its body, guard included, is dropped). Answers whether it started.
bool start_watch_thread(WatchEnv const& env, std::string const& name, std::string const& label, std::unique_ptr<ThreadBody> body);

// What a start of a one-per-label watcher did.
enum class WatchStart : std::uint8_t {
    Started,
    AlreadyWatched,
    NotStarted,
};

enum class Watch : std::uint8_t {
    Continue,
    Stop,
};

// When a watcher's passes run: the first after `first`, the others `period`
// apart, at most `passes` of them.
struct PollPlan {
    std::chrono::milliseconds first;
    std::chrono::milliseconds period;
    std::uint32_t passes;
};

// Runs the passes of the plan through the gate until one answers Stop or the
// gate is closed; answers how many ran.
std::uint32_t poll(WatchEnv const& env, PollPlan plan, std::function<Watch(WatchClock::TimePoint now)> const& pass);

}
