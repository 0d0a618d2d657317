#include "app/watchdog_host.h"

#include <string_view>

namespace ky::app {

namespace {

constexpr std::string_view PLUGIN_WINDOW_PREFIX = "plugin-";

}

std::vector<std::string> open_plugin_pages(std::vector<std::string> const& labels)
{
    std::vector<std::string> ids;
    for (auto const& label : labels) {
        if (label.size() > PLUGIN_WINDOW_PREFIX.size() && label.starts_with(PLUGIN_WINDOW_PREFIX))
            ids.push_back(label.substr(PLUGIN_WINDOW_PREFIX.size()));
    }
    return ids;
}

logging::watchdog::Host watchdog_host(AppHandle app)
{
    logging::watchdog::Host host;
    // The shell's post cannot tell that its loop has gone; the watchdog's
    // host is dropped before the shell ends, which answers that.
    host.post_to_ui = [app](std::function<void()> task) {
        app.shell.post(std::move(task));
        return true;
    };
    host.post_to_runtime = [app](std::function<void()> task) {
        app.runtime.post(std::move(task));
        return true;
    };
    // The plugins shown in the dock count as open too once the dock exists.
    host.open_pages = [app]() -> std::optional<std::vector<std::string>> { return open_plugin_pages(app.shell.window_labels()); };
    return host;
}

}
