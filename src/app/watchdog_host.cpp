/*
 * Builds the callbacks through which the stall watchdog reaches the program, and works out which
 * plugins have a page open. Each callback holds its own copy of the handle, so none refers to the
 * parameter after the return.
 */
#include "app/watchdog_host.h"

#include "plugins/places/plugin_labels.h"
#include "windows/plugin_dock.h"

#include <algorithm>

namespace ky::app {

std::vector<std::string> open_plugin_pages(std::vector<std::string> const& labels, std::vector<std::string> const& dock_tabs)
{
    std::vector<std::string> ids;
    bool dock_open = false;
    for (auto const& label : labels) {
        if (auto id = plugins::plugin_window_id(label))
            ids.push_back(std::move(*id));
        // The dock may stand anywhere among the labels, so its tabs wait until the loop has ended.
        dock_open = dock_open || label == plugins::DOCK_LABEL;
    }
    if (!dock_open)
        return ids;
    for (auto const& id : dock_tabs) {
        // Searching the growing list also drops a tab repeated in `dock_tabs`: windows a, b with
        // tabs b, c give a, b, c.
        if (std::ranges::find(ids, id) == ids.end())
            ids.push_back(id);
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
    host.open_pages = [app]() -> std::optional<std::vector<std::string>> {
        return open_plugin_pages(app.shell.window_labels(), windows::shown_tab_ids(app));
    };
    return host;
}

}
