#pragma once

#include "base/executor.h"
#include "base/result.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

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

// The worker pool for work that may block (disk, locks held by others, long
// computations). Any thread may call it; jobs must not touch GTK.
class Pool : public Executor {
public:

    // Runs `job` under `gate`: after every job asked earlier of that gate has
    // finished, on a pool thread.
    virtual void run_gated(Gate gate, std::function<void()> job) = 0;

    // Runs `job` on the pool without a gate (screenshots, the device list, the
    // elevated restart, share work, plugin scheme files).
    virtual void spawn(std::function<void()> job) = 0;

    // As an Executor (background settings saves), the pool runs work ungated.
    void post(std::function<void()> task) override { spawn(std::move(task)); }
};

// Runs `job` under `gate` and hands its value to `done` on the pool thread, after
// the gate is free again. A job that throws frees its gate and gives
// "job failed: {what}" instead.
template<typename T>
void run(Pool& pool, Gate gate, std::function<Result<T>()> job, std::function<void(Result<T>)> done)
{
    pool.run_gated(gate, [job = std::move(job), done = std::move(done)]() mutable {
        Result<T> result = Error("job failed: no value");
        try {
            result = job();
        } catch (std::exception const& exception) {
            result = Error(std::string("job failed: ") + exception.what());
        } catch (...) {
            result = Error("job failed: unknown exception");
        }
        done(std::move(result));
    });
}

}
