#pragma once

#include "base/executor.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ky::blocking {

// The four process-wide gates of one permit each. Jobs of one gate run one at a
// time in the order asked; jobs of different gates run side by side, and no
// gated job ever waits for a thread behind another gate's job (the update loop
// never queues behind a page's query).
enum class Gate : std::uint8_t {
    Update,
    Query,
    History,
    Icon,
};

inline constexpr std::size_t GATE_COUNT = 4;

// The gates under the names the jobs' owners use for them.
inline constexpr Gate UPDATE_GATE = Gate::Update;
inline constexpr Gate QUERY_GATE = Gate::Query;
inline constexpr Gate HISTORY_GATE = Gate::History;
inline constexpr Gate ICON_GATE = Gate::Icon;

// "update", "query", "history" or "icon": for log lines and thread names.
constexpr std::string_view gate_name(Gate gate)
{
    switch (gate) {
    case Gate::Update:
        return "update";
    case Gate::Query:
        return "query";
    case Gate::History:
        return "history";
    case Gate::Icon:
        return "icon";
    }
    return "unknown";
}

// Calls `deliver` and logs ERROR when it throws; for completions handed to
// callers, which must not throw into the pool. Any thread.
void call_completion(std::function<void()> const& deliver) noexcept;

// The worker pool for work that may block (disk, locks held by others, long
// computations). Any thread may call it; jobs must not touch GTK. A job never
// waits for another gate's job, so gates cannot deadlock among themselves.
class Pool : public Executor {
public:
    virtual ~Pool() = default;

    // Runs `job` under `gate`: after every job asked earlier of that gate has
    // finished, on a pool thread.
    virtual void run_gated(Gate gate, std::function<void()> job) = 0;

    // Runs `job` under `gate`, then `then` on the same pool thread once the gate
    // is free again (the gate's next job may already be running). `then` also
    // runs when `job` threw. A pool that has shut down runs neither and drops
    // both. The default keeps `then` under the gate, which suits pools that run
    // every job at once (test fakes).
    virtual void run_gated_then(Gate gate, std::function<void()> job, std::function<void()> then)
    {
        run_gated(gate, [job = std::move(job), then = std::move(then)] {
            // Runs `then` also while an exception from the job unwinds.
            struct Then {
                std::function<void()> const& then;
                ~Then() { call_completion(then); }
            } after { then };
            job();
        });
    }

    // Runs `job` on the pool without a gate (screenshots, the device list, the
    // elevated restart, share work, plugin scheme files).
    virtual void spawn(std::function<void()> job) = 0;

    // As an Executor (background settings saves), the pool runs work ungated.
    void post(std::function<void()> task) override { spawn(std::move(task)); }
};

namespace detail {

// What one `run` hands to its caller: the job's value once it is there, or the
// cancellation text when the pool drops the job unrun. Shared by the job and the
// completion that the pool holds; whichever the pool releases last delivers.
template<typename T>
class Outcome {
public:
    explicit Outcome(std::function<void(Result<T>)> done)
        : m_done(std::move(done))
    {
    }

    Outcome(Outcome const&) = delete;
    Outcome& operator=(Outcome const&) = delete;

    ~Outcome() { deliver(); }

    void set(Result<T> value) { m_value.emplace(std::move(value)); }

    // Hands the value to `done` once; later calls do nothing.
    void deliver() noexcept
    {
        if (!m_done)
            return;
        auto done = std::move(m_done);
        m_done = nullptr;
        ::ky::blocking::call_completion([&] {
            if (m_value)
                done(std::move(*m_value));
            else
                done(Result<T>(Error("job cancelled")));
        });
    }

private:
    std::function<void(Result<T>)> m_done;
    std::optional<Result<T>> m_value;
};

}

// Runs `job` under `gate` and hands its value to `done` on the pool thread, after
// the gate is free again. A job that throws frees its gate and gives
// "job failed: {what}" instead; a job that the pool drops unrun (it has shut
// down) gives "job cancelled". Never blocks the calling thread. Any thread; a
// job never calls `run` and waits for the result.
template<typename T>
void run(Pool& pool, Gate gate, std::function<Result<T>()> job, std::function<void(Result<T>)> done)
{
    auto outcome = std::make_shared<detail::Outcome<T>>(std::move(done));
    pool.run_gated_then(
        gate,
        [job = std::move(job), outcome] {
            try {
                outcome->set(job());
            } catch (std::exception const& exception) {
                outcome->set(Error(std::string("job failed: ") + exception.what()));
            } catch (...) {
                outcome->set(Error("job failed: unknown exception"));
            }
        },
        [outcome] { outcome->deliver(); });
}

}
