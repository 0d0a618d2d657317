/*
 * Gives a failed completion its own label in the log.
 */
#include "blocking/pool.h"

#include "blocking/logged_call.h"

namespace ky::blocking {

void call_completion(std::function<void()> const& deliver) noexcept { call_logging_errors(deliver, "A job's completion"); }

}
