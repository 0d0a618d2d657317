#pragma once

#include <functional>
#include <string_view>

namespace ky::blocking {

// Runs `task` and keeps every exception inside: one thrown is logged at ERROR as
// "{what} failed: {text}" and dropped. Every job, completion, task and timer
// handler of the pool and the runtime goes through here, so nothing throws into
// asio or out of a thread. An empty `task` does nothing. Any thread.
void call_logging_errors(std::function<void()> const& task, std::string_view what) noexcept;

}
