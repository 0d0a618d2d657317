#pragma once

#include "base/result.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ky::platform {

// Watches SIGTERM, SIGINT and SIGHUP, the signals that ask the program to quit
// in order. While a watcher lives, these signals no longer end the process:
// a small handler notes each one and the thread "quit-signals" hands its name
// ("SIGTERM", "SIGINT", "SIGHUP") to the handler given at start, on that thread.
// The signals stay unblocked, so programs started meanwhile (the web engine's
// processes, helpers) get the usual signal behaviour. Destroying the watcher
// gives the three signals their default action again, then stops and joins the
// thread at once. At most one watcher at a time. Any thread.
class QuitSignalWatcher {
public:
    using Handler = std::function<void(std::string_view signal_name)>;

    // Fails when a watcher already lives or the signals cannot be caught.
    static Result<std::unique_ptr<QuitSignalWatcher>> start(Handler handler);

    virtual ~QuitSignalWatcher() = default;

protected:
    QuitSignalWatcher() = default;
};

}
