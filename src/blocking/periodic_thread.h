#pragma once

#include "base/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ky::blocking {

// A named thread that waits a full period and then runs one pass, again and
// again, until a pass answers Stop or the owner destroys it. A pass that takes
// time delays the next one; there is no catching up. Destroying the owner wakes
// the wait and joins the thread, so a waiting loop never holds the exit up.
// start and the destructor: any thread; the pass runs on the loop's own thread.
class PeriodicThread {
public:
    enum class Next {
        Continue,
        Stop,
    };

    // `name` is cut to the 15 bytes a thread name holds. Fails with "failed to
    // spawn thread" when the thread cannot be started.
    static Result<std::unique_ptr<PeriodicThread>> start(std::string name, std::chrono::milliseconds period, std::function<Next()> pass);

    virtual ~PeriodicThread() = default;

protected:
    PeriodicThread() = default;
};

// Starts a detached thread named `name` (cut to 15 bytes) that runs `body` once.
// Fails with "failed to spawn thread". Any thread.
Result<void> start_detached_thread(std::string name, std::function<void()> body);

}
