#pragma once

#include "blocking/async_runtime.h"

#include <chrono>
#include <functional>

namespace ky::cdn {

// The one clock that every wait and time-out of the network code follows: the
// pauses between attempts and before a resumed download, and the time-outs
// handed to the HTTP client. Durations are written at their real length and
// divided here, so a test build can run the same road many times faster
// without a single fixed sleep. Pauses and time-outs have divisors of their
// own: a test that speeds up the pauses still gives a loaded machine the real
// time to connect and to hear an answer, unless it tests a time-out itself.
// Any thread.
class Delay {
public:
    // Both divisors are 1 in the program a user runs; 0 counts as 1.
    explicit Delay(blocking::AsyncRuntime& runtime, unsigned divisor = 1, unsigned timeout_divisor = 1);

    // What a pause of `nominal` lasts on this clock; never below one
    // millisecond unless `nominal` is zero.
    std::chrono::milliseconds scaled(std::chrono::milliseconds nominal) const;

    // What a time-out of `nominal` lasts on this clock; never below one
    // millisecond unless `nominal` is zero.
    std::chrono::milliseconds timeout(std::chrono::milliseconds nominal) const;

    // Runs `then` on the async runtime once `nominal` (scaled) has passed; never
    // blocks the caller. Zero runs it soon.
    void after(std::chrono::milliseconds nominal, std::function<void()> then) const;

    unsigned divisor() const { return m_divisor; }

private:
    blocking::AsyncRuntime& m_runtime;
    unsigned m_divisor;
    unsigned m_timeout_divisor;
};

}
