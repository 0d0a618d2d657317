/*
 * Runs an asio event loop on a set of equally named threads and feeds it posted tasks. The
 * constructor takes a work guard before start launches the threads, so their run calls do not
 * return while the loop is idle. Dropping the guard (finish) or stopping the context (stop) lets
 * them return, and one of the two must come before join, or join would wait on an idle loop
 * forever.
 */
#include "blocking/context_threads.h"

#include "blocking/logged_call.h"
#include "logging/log.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cassert>
#include <exception>
#include <pthread.h>
#include <system_error>

namespace ky::blocking {

Result<std::unique_ptr<ContextThreads>> ContextThreads::create(std::size_t count, std::string name)
{
    assert(name.size() <= 15);
    std::unique_ptr<ContextThreads> threads;
    try {
        threads.reset(new ContextThreads(std::move(name)));
    } catch (std::exception const& error) {
        return Error(std::string("Could not create an event loop: ") + error.what());
    }
    if (auto started = threads->start(count); !started)
        return started.error();
    return threads;
}

ContextThreads::ContextThreads(std::string name)
    : m_name(std::move(name))
    , m_task_label("A task on " + m_name)
{
    m_work.emplace(m_context.get_executor());
}

ContextThreads::~ContextThreads()
{
    stop();
    join();
}

Result<void> ContextThreads::start(std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index) {
        try {
            m_threads.emplace_back([this] { run_thread(); });
        } catch (std::system_error const& error) {
            // The threads already started must end and be joined here, as destroying a joinable
            // std::thread terminates the program.
            stop();
            join();
            return Error("Could not start the thread " + m_name + ": " + error.what());
        }
    }
    return {};
}

void ContextThreads::run_thread() noexcept
{
    pthread_setname_np(pthread_self(), m_name.c_str());
    try {
        // An exception leaving a thread's function would end the program, so it is caught and
        // logged. This thread then leaves the loop; the others go on.
        m_context.run();
    } catch (std::exception const& error) {
        KY_ERROR("The event loop of {} stopped: {}", m_name, error.what());
    } catch (...) {
        KY_ERROR("The event loop of {} stopped", m_name);
    }
}

void ContextThreads::post(std::function<void()> task)
{
    asio::post(m_context, [this, task = std::move(task)]() noexcept { call_logging_errors(task, m_task_label); });
}

void ContextThreads::finish() { m_work.reset(); }

void ContextThreads::stop()
{
    m_work.reset();
    m_context.stop();
}

void ContextThreads::join()
{
    assert(!is_own_thread());
    for (auto& thread : m_threads) {
        // Skips threads joined earlier, so the destructor can follow an explicit join.
        if (thread.joinable())
            thread.join();
    }
}

bool ContextThreads::is_own_thread() const
{
    auto self = std::this_thread::get_id();
    return std::any_of(m_threads.begin(), m_threads.end(), [&](std::thread const& thread) { return thread.get_id() == self; });
}

}
