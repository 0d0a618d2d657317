#pragma once

#include "base/result.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ky::platform {

// SIGTERM, SIGINT and SIGHUP: the signals that ask the program to quit in order.
//
// Blocks them in the calling thread, and so in every thread it starts later, so
// that they reach only the watcher below. Main thread, before any other thread
// is started (a thread started earlier would still take them and end the
// process at once).
Result<void> block_quit_signals();

// A thread "quit-signals" that waits for the blocked quit signals and hands each
// one's name ("SIGTERM", "SIGINT", "SIGHUP") to the handler, on its own thread.
// Destroying the watcher stops and joins the thread at once. Any thread.
class QuitSignalWatcher {
public:
    using Handler = std::function<void(std::string_view signal_name)>;

    static Result<std::unique_ptr<QuitSignalWatcher>> start(Handler handler);

    virtual ~QuitSignalWatcher() = default;

protected:
    QuitSignalWatcher() = default;
};

}
