#include "blocking/io_runtime.h"

#include "blocking/logged_call.h"

#include <asio/steady_timer.hpp>
#include <system_error>

namespace ky::blocking {

Result<std::unique_ptr<IoRuntime>> IoRuntime::create(std::size_t threads)
{
    auto context_threads = KY_TRY(ContextThreads::create(threads, "async-runtime"));
    return std::unique_ptr<IoRuntime>(new IoRuntime(std::move(context_threads)));
}

IoRuntime::IoRuntime(std::unique_ptr<ContextThreads> threads)
    : m_threads(std::move(threads))
{
}

IoRuntime::~IoRuntime()
{
    stop();
    join();
}

void IoRuntime::post(std::function<void()> task) { m_threads->post(std::move(task)); }

void IoRuntime::post_at(TimePoint when, std::function<void()> task)
{
    // The handler owns its timer, so the timer lives exactly until it fires (or
    // until the context drops the handler unrun when the runtime ends).
    auto timer = std::make_shared<asio::steady_timer>(m_threads->context(), when);
    timer->async_wait([timer, task = std::move(task)](std::error_code const& error) noexcept {
        if (error)
            return;
        call_logging_errors(task, "A timer task on the async runtime");
    });
}

IoRuntime::TimePoint IoRuntime::now() const { return std::chrono::steady_clock::now(); }

void IoRuntime::stop() { m_threads->stop(); }

void IoRuntime::join() { m_threads->join(); }

}
