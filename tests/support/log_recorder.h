#pragma once

#include "support/log_capture.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ky::test {

// The records of a LogCapture as "<target>: <message>" lines; safe to read while
// other threads log.
class LogRecorder {
public:
    bool contains(std::string const& line) const;
    std::size_t count(std::string const& line) const;
    // Lines of one target starting with `prefix`.
    std::size_t count_prefix(std::string const& prefix) const;
    std::vector<std::string> lines() const;
    std::string all() const;

private:
    LogCapture m_capture;
};

// Polls `condition` until it holds or `timeout` passes; for tests of real
// threads and processes, which cannot be stepped.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}
