/*
 * Posts the orderly quit to the shell's loop when the watcher reports a signal.
 */
#include "app/quit_signals.h"

#include "app/quit.h"
#include "logging/log.h"

namespace ky::app {

void QuitOnSignal::on_signal(std::string_view signal_name)
{
    // The exchange reads and sets the flag in one step, so two racing calls cannot both post.
    if (m_started.exchange(true))
        return;
    KY_INFO("{} received: saving and quitting", signal_name);
    m_app.shell.post([app = m_app] { flush_before_exit(app); });
}

Result<std::unique_ptr<platform::QuitSignalWatcher>> watch_quit_signals(AppHandle app)
{
    auto quit = std::make_shared<QuitOnSignal>(app);
    return platform::QuitSignalWatcher::start([quit](std::string_view signal_name) { quit->on_signal(signal_name); });
}

}
