#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "platform/quit_signals.h"

#include <atomic>
#include <memory>
#include <string_view>

namespace ky::app {

// Turns the first quit signal (SIGTERM, SIGINT, SIGHUP) into the orderly quit on
// the UI thread; a later signal starts nothing. Any thread (the watcher's).
class QuitOnSignal {
public:
    explicit QuitOnSignal(AppHandle app)
        : m_app(app)
    {
    }

    void on_signal(std::string_view signal_name);

private:
    AppHandle m_app;
    std::atomic<bool> m_started { false };
};

// Starts the watcher that runs the orderly quit on a quit signal; from then on
// SIGTERM, SIGINT and SIGHUP no longer end the process at once. The watcher must
// be destroyed before the shell, the runtime and the pool of `app`. Any thread.
Result<std::unique_ptr<platform::QuitSignalWatcher>> watch_quit_signals(AppHandle app);

}
