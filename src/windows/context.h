#pragma once

#include "blocking/async_runtime.h"
#include "config/settings.h"
#include "shell/shell.h"
#include "windows/desk.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ky::windows {

class OverlayLockState;
struct WatchEnv;

// The part of the program's state the windows read and keep: built once by
// setup and never replaced. Every member that changes is atomic or locks inside.
// Any thread.
struct WindowState {
    std::shared_ptr<config::Settings> settings;
    std::shared_ptr<OverlayLockState> overlay_lock; // shared with the pointer watcher
    // Why each window is hidden, by every rule that hides windows.
    Desk desk;

    // The meter window's kept physical height: window.h as read at start, then
    // written only by resize_meter on the UI thread and saved back to window.h
    // with the meter's place (record_window_places); 0 or less means unset.
    std::atomic<std::int32_t> main_window_height { 0 };
};

// What a window module reaches the program through: the window shell, the async
// runtime for its timers, the window watchers' environment and the window state.
// Small enough to copy into every posted step. All it refers to outlives every
// holder. Any thread.
struct Context {
    using FindState = std::shared_ptr<WindowState> (*)(shell::Shell&);

    shell::Shell& shell;
    blocking::AsyncRuntime& runtime;
    // Where the window watcher threads start and what they watch with; null is
    // the process's own (system_watch_env).
    WatchEnv const* watchers { nullptr };
    // Finds the window state among the shell's registered states; null finds
    // none.
    FindState find_state { nullptr };

    // The window state, or null before setup has registered it.
    std::shared_ptr<WindowState> state() const { return find_state ? find_state(shell) : nullptr; }
    // The settings of the window state, or null before setup has registered it.
    std::shared_ptr<config::Settings> settings() const
    {
        auto found = state();
        return found ? found->settings : nullptr;
    }
};

}
