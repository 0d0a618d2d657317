#include "app/window_hand_overs.h"

#include "logging/log.h"

#include <chrono>

#include <fmt/format.h>

namespace ky::app {

namespace {

constexpr char const* DETAILS = "details";
constexpr std::chrono::milliseconds DETAILS_SAFETY_NET { 1500 };

}

void start_focus_loss_check(AppHandle, std::string const& label) { KY_DEBUG("{}: not built yet", fmt::format("focus_loss_check({})", label)); }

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
