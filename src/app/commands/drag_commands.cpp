/*
 * Passes page drag and resize calls on to the window layer. Bodies that can fail run as a lambda
 * called on the spot, so a failing KY_TRY leaves only the lambda and its error still goes out
 * through answer.
 */
#include "app/commands/drag_commands.h"

#include "app/commands/arguments.h"
#include "windows/overlay_lock.h"
#include "windows/tool_resize_wait.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

namespace ky::app::commands {

namespace {

constexpr char const* LAYOUT_BAR = "layout-bar";

}

void start_drag(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        // Without an overlay lock in the state the meter counts as unlocked; a locked one answers
        // null, not an error.
        if (state->overlay_lock && state->overlay_lock->locked())
            return nlohmann::json();
        if (call.app.shell.window_exists(windows::METER_LABEL))
            windows::start_drag(call.app.shell, windows::METER_LABEL);
        return nlohmann::json();
    }());
}

void start_tool_drag(Call& call)
{
    // A call from the meter does nothing here, so it cannot skip the lock check in start_drag.
    if (call.label != windows::METER_LABEL)
        windows::start_drag(call.app.shell, call.label);
    call.reply.resolve(nullptr);
}

void layout_bar_drag(Call& call)
{
    if (call.label == LAYOUT_BAR)
        windows::start_drag(call.app.shell, call.label);
    call.reply.resolve(nullptr);
}

void begin_tool_resize(Call& call) { begin_tool_resize_with(call, windows::system_watch_env()); }

void begin_tool_resize_with(Call& call, windows::WatchEnv const& env)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        // Read for the pages' contract only: the window manager's own edge
        // resize keeps the minimum sizes here.
        (void)KY_TRY(argument<double>(call, "minWidth"));
        (void)KY_TRY(argument<double>(call, "minHeight"));
        if (call.label != windows::METER_LABEL)
            start_tool_resize_wait(call.app.shell, call.label, env);
        return nlohmann::json();
    }());
}

void finish_window_resize(Call& call)
{
    // The flag's value changes nothing; it is read so that a bad one refuses the call.
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<bool>(call, "cancel"));
        (void)KY_TRY(app_state(call));
        return true;
    }());
}

}
