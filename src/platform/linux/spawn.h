#pragma once

#include "base/result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ky::platform {

// Starts argv[0] by its full path, without a shell, and returns its process id.
// The child keeps only the standard streams (a descriptor opened without
// close-on-exec by a library, a capture socket say, stays here) and starts with
// no signal blocked, whatever the calling thread had blocked; with
// `new_session` it leads a session of its own, so it outlives this process's
// session. Any thread.
Result<pid_t> spawn_program(std::vector<std::string> const& argv, bool new_session = false);

}
