/*
 * Passes a single permit from job to job over an executor. A submitted job either takes the free
 * permit and is posted, or joins the queue; when a job ends, run hands the permit to the oldest
 * waiting entry or frees it. The flag and the queue change together under one mutex, while posts,
 * jobs and completions happen outside it, so a job may submit to its own gate.
 */
#include "blocking/gate_queue.h"

#include "blocking/logged_call.h"

#include <memory>
#include <optional>

namespace ky::blocking {

GateQueue::GateQueue(Executor& executor, std::string name)
    : m_executor(executor)
    , m_job_label("A job under the " + name + " gate")
    , m_then_label("The completion of a job under the " + name + " gate")
{
}

void GateQueue::submit(std::function<void()> job, std::function<void()> then)
{
    Entry entry { std::move(job), std::move(then) };
    {
        std::lock_guard lock(m_mutex);
        if (m_busy) {
            m_waiting.push_back(std::move(entry));
            return;
        }
        m_busy = true;
    }
    post(std::move(entry));
}

std::size_t GateQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

void GateQueue::post(Entry entry)
{
    // The executor wants a copyable task; the entry moves through a shared box.
    auto box = std::make_shared<Entry>(std::move(entry));
    m_executor.post([this, box] { run(*box); });
}

void GateQueue::run(Entry& entry)
{
    call_logging_errors(entry.job, m_job_label);
    // The job's captures go with it, before the permit does.
    entry.job = nullptr;

    std::optional<Entry> next;
    {
        std::lock_guard lock(m_mutex);
        // With B and C waiting, B is taken and C stays. m_busy remains true during the handover,
        // so a submit arriving now queues behind C instead of overtaking.
        if (m_waiting.empty()) {
            m_busy = false;
        } else {
            next.emplace(std::move(m_waiting.front()));
            m_waiting.pop_front();
        }
    }
    if (next)
        post(std::move(*next));

    call_logging_errors(entry.then, m_then_label);
    entry.then = nullptr;
}

}
