/*
 * Counts jobs from the moment they are asked for until their completion has ended, and sends them
 * to their gate's queue or to the ungated executor. begin_job and end_job bracket each accepted
 * job; close_when_idle waits for that count to reach zero and then makes begin_job refuse.
 */
#include "blocking/gated_pool.h"

#include "blocking/logged_call.h"
#include "logging/log.h"

#include <string>

namespace ky::blocking {

GatedPool::GatedPool(PoolExecutors executors)
    : m_spawn(executors.spawn)
    , m_gates { {
          GateQueue(executors.update, std::string(gate_name(Gate::Update))),
          GateQueue(executors.query, std::string(gate_name(Gate::Query))),
          GateQueue(executors.history, std::string(gate_name(Gate::History))),
          GateQueue(executors.icon, std::string(gate_name(Gate::Icon))),
      } }
{
}

void GatedPool::run_gated(Gate gate, std::function<void()> job) { run_gated_then(gate, std::move(job), {}); }

void GatedPool::run_gated_then(Gate gate, std::function<void()> job, std::function<void()> then)
{
    if (!begin_job()) {
        KY_WARN("A job under the {} gate was dropped: the worker pool has stopped", gate_name(gate));
        return;
    }
    // m_gates is filled in the order of the Gate values, so Gate::History, value 2, finds the
    // third queue.
    auto index = static_cast<std::size_t>(gate);
    // GateQueue runs this completion even after a job that threw, so the count comes back down.
    m_gates[index].submit(std::move(job), [this, then = std::move(then)] {
        call_logging_errors(then, "The completion of a job under a gate");
        end_job();
    });
}

void GatedPool::spawn(std::function<void()> job)
{
    if (!begin_job()) {
        KY_WARN("A job was dropped: the worker pool has stopped");
        return;
    }
    m_spawn.post([this, job = std::move(job)] {
        call_logging_errors(job, "A job on the worker pool");
        end_job();
    });
}

void GatedPool::close_when_idle()
{
    std::unique_lock lock(m_mutex);
    // A job that asks for another raises the count from 1 to 2 before its own end lowers it, so
    // zero is not reached in between. The lock is held again when the wait returns, so no job
    // slips in before m_closed is set.
    m_idle.wait(lock, [this] { return m_in_flight == 0; });
    m_closed = true;
}

std::size_t GatedPool::in_flight() const
{
    std::lock_guard lock(m_mutex);
    return m_in_flight;
}

bool GatedPool::begin_job()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    ++m_in_flight;
    return true;
}

void GatedPool::end_job()
{
    std::lock_guard lock(m_mutex);
    if (--m_in_flight == 0)
        m_idle.notify_all();
}

}
