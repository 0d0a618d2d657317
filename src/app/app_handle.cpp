/*
 * Keeps one process-wide handle behind a mutex and looks the application state up in the shell's
 * registry on every request, so a handle made before setup registers the state finds it
 * afterwards.
 */
#include "app/app_handle.h"

#include "app/app_state.h"

#include <mutex>

namespace ky::app {

namespace {

struct GlobalHandle {
    std::mutex mutex; // guards handle
    std::optional<AppHandle> handle; // guarded by mutex
};

GlobalHandle& the_global()
{
    static GlobalHandle global;
    return global;
}

}

std::shared_ptr<AppState> AppHandle::state() const
{
    return shell.state().get<AppState>();
}

AppHandle::operator windows::Context() const
{
    // The lambda does its lookup when called, not here, so a context built before the state is
    // registered isn't stuck with null.
    return windows::Context { shell, runtime, watchers, [](shell::Shell& owner) -> std::shared_ptr<windows::WindowState> { return owner.state().get<AppState>(); } };
}

void install_global(AppHandle app)
{
    auto& global = the_global();
    std::lock_guard lock(global.mutex);
    if (!global.handle)
        global.handle.emplace(app);
}

std::optional<AppHandle> global_handle()
{
    auto& global = the_global();
    std::lock_guard lock(global.mutex);
    return global.handle;
}

}
