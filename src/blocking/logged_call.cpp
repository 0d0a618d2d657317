/*
 * Turns a task's exception into one log line, using the exception's text where it derives from
 * std::exception.
 */
#include "blocking/logged_call.h"

#include "logging/log.h"

#include <exception>

namespace ky::blocking {

void call_logging_errors(std::function<void()> const& task, std::string_view what) noexcept
{
    if (!task)
        return;
    try {
        task();
    } catch (std::exception const& error) {
        KY_ERROR("{} failed: {}", what, error.what());
    } catch (...) {
        KY_ERROR("{} failed: unknown exception", what);
    }
}

}
