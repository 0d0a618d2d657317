/*
 * Links the tool windows to work that follows later: picks the watcher environment for the
 * focus-loss check and starts it, and puts a delayed reveal of the details window on the runtime.
 */
#include "windows/window_hand_overs.h"

#include "windows/focus_watch.h"

#include "logging/log.h"
#include "windows/window_labels.h"

#include <chrono>

namespace ky::windows {

namespace {

constexpr std::chrono::milliseconds DETAILS_SAFETY_NET { 1500 };

}

// The reference is to the object behind the pointer, not to the by-value parameter, so it survives
// the return.
WatchEnv const& watch_env(Context context) { return context.watchers ? *context.watchers : system_watch_env(); }

void start_focus_loss_check(Context context, std::string const& label) { focus_loss_check(context.shell, label, focus_watch_labels(), watch_env(context)); }

void reveal_details_safety_net(Context context)
{
    context.runtime.post_at(context.runtime.now() + DETAILS_SAFETY_NET, [context] {
        if (!context.shell.window_exists(DETAILS_LABEL))
            return;
        // Showing a window its page showed already does no harm; a window that
        // went meanwhile needs nothing.
        (void)context.shell.show(DETAILS_LABEL);
        (void)context.shell.focus(DETAILS_LABEL);
        KY_INFO("details window revealed (safety net)");
    });
}

}
