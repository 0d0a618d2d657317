#include "app/window_hand_overs.h"

#include "app/focus_watch.h"

#include "logging/log.h"

#include <chrono>

namespace ky::app {

namespace {

constexpr char const* DETAILS = "details";
constexpr std::chrono::milliseconds DETAILS_SAFETY_NET { 1500 };

}

WatchEnv const& watch_env(AppHandle app) { return app.watchers ? *app.watchers : system_watch_env(); }

void start_focus_loss_check(AppHandle app, std::string const& label) { focus_loss_check(app.shell, label, focus_watch_labels(), watch_env(app)); }

void reveal_details_safety_net(AppHandle app)
{
    app.runtime.post_at(app.runtime.now() + DETAILS_SAFETY_NET, [app] {
        if (!app.shell.window_exists(DETAILS))
            return;
        // Showing a window its page showed already does no harm; a window that
        // went meanwhile needs nothing.
        (void)app.shell.show(DETAILS);
        (void)app.shell.focus(DETAILS);
        KY_INFO("details window revealed (safety net)");
    });
}

}
