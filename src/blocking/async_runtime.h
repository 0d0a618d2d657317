#pragma once

#include "base/executor.h"

#include <chrono>
#include <functional>

namespace ky::blocking {

// The async runtime: a few threads for the program's tasks, loops and timers.
// A task must not block for long; slow work goes to the Pool. Any thread.
class AsyncRuntime : public Executor {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Runs `task` soon on a runtime thread.
    void post(std::function<void()> task) override = 0;
    // Runs `task` on a runtime thread once the monotonic clock reaches `when`.
    virtual void post_at(TimePoint when, std::function<void()> task) = 0;
    // The monotonic clock the runtime's timers follow (tests give their own).
    virtual TimePoint now() const = 0;
};

}
