#pragma once

#include "base/executor.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ky::blocking {

// One gate: a first-come-first-served queue with exactly one permit, over an
// executor. While the gate is free a job is posted to the executor at once; the
// permit comes back when the job ends (also when it throws), and the next
// queued job is posted then. The queue must outlive every job it posted. Any
// thread.
class GateQueue {
public:
    // `name` is the gate's name in log lines.
    GateQueue(Executor& executor, std::string name);

    GateQueue(GateQueue const&) = delete;
    GateQueue& operator=(GateQueue const&) = delete;

    // Queues `job`; after it ends and the gate has moved on to its next job,
    // `then` runs on the same thread (it may be empty). A throwing job or `then`
    // is logged at ERROR and does not stop the gate.
    void submit(std::function<void()> job, std::function<void()> then = {});

    // Jobs waiting for the permit, not counting the one holding it.
    std::size_t waiting() const;

private:
    struct Entry {
        std::function<void()> job;
        std::function<void()> then;
    };

    void post(Entry entry);
    void run(Entry& entry);

    Executor& m_executor;
    std::string const m_job_label; // names the gate in log lines
    std::string const m_then_label;

    // Guards the queue and the permit.
    mutable std::mutex m_mutex;
    std::deque<Entry> m_waiting; // guarded by m_mutex
    bool m_busy { false }; // guarded by m_mutex
};

}
