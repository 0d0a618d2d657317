#pragma once

#include "blocking/async_runtime.h"
#include "blocking/pool.h"
#include "shell/shell.h"

#include <memory>

namespace ky::app {

struct AppState;

// What every command, loop, hook and task reaches the program through: the
// window shell (windows, events, the state registry), the async runtime and the
// worker pool. All three outlive every holder of the handle. Any thread.
struct AppHandle {
    shell::Shell& shell;
    blocking::AsyncRuntime& runtime;
    blocking::Pool& pool;

    // The registered application state, or null before setup has registered it.
    std::shared_ptr<AppState> state() const;
};

}
