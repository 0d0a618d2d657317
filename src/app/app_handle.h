#pragma once

#include "blocking/async_runtime.h"
#include "blocking/pool.h"
#include "shell/shell.h"
#include "windows/context.h"

#include <memory>
#include <optional>

namespace ky::elevation {
class Launcher;
}

namespace ky::app {

struct AppState;

// What every command, loop, hook and task reaches the program through: the
// window shell (windows, events, the state registry), the async runtime, the
// worker pool and the window watchers' environment. All outlive every holder of
// the handle. Any thread.
struct AppHandle {
    shell::Shell& shell;
    blocking::AsyncRuntime& runtime;
    blocking::Pool& pool;
    // Where the window watcher threads start and what they watch with; null is
    // the process's own (system_watch_env).
    windows::WatchEnv const* watchers { nullptr };
    // What a restart with the capture right asks of the system; null is the
    // system's own (elevation::system_launcher).
    elevation::Launcher* launcher { nullptr };

    // The registered application state, or null before setup has registered it.
    std::shared_ptr<AppState> state() const;

    // What the window modules take: the shell, the runtime and the watchers
    // of this handle, and the window part of the registered application state.
    // Converts wherever a window step is called with the handle.
    operator windows::Context() const;
};

// Keeps the handle for process-wide use (the message boxes and window lookups
// that have no handle of their own). The first call wins; later ones are ignored.
void install_global(AppHandle app);

// The installed handle, or none before setup installed it.
std::optional<AppHandle> global_handle();

}
