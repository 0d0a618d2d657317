/*
 * Hides the windows that go with the meter, brings them back later, and answers when hiding
 * applies. The desk carries the state between the two halves: hiding adds the WithMeter reason,
 * and show_hidden_windows drops it and shows only windows without another reason. The two
 * remaining questions, whether a new window should hide as unfocused and whether the meter is in
 * use, change nothing.
 */
#include "windows/hidden_with_meter.h"

#include "windows/meter_visibility.h"
#include "windows/window_catalogue.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <ranges>
#include <string_view>

#include <unistd.h>

namespace ky::windows {

namespace {

bool reported_visible(Context context, std::string const& label)
{
    auto visible = context.shell.is_visible(label);
    return visible && *visible;
}

}

void hide_and_remember(Context context, std::string const& label)
{
    // A window already hidden still gets the reason below, unlike in hide_companion_windows, so it
    // too is considered when the meter returns.
    if (reported_visible(context, label))
        (void)context.shell.hide(label); // a window that went meanwhile has nothing left to hide
    if (auto state = context.state())
        state->desk.add_reason(label, HideReason::WithMeter);
}

void hide_companion_windows(Context context, CompanionScope scope, Desk& desk, UnfocusedRule const& hides_when_unfocused)
{
    for (auto const& label : context.shell.window_labels()) {
        bool candidate = scope == CompanionScope::WithToolWindows && is_tool_window(label);
        // The rule is not asked about the meter or a tool window, and an empty rule names no
        // window; calling an empty std::function would throw.
        if (!candidate)
            candidate = label != METER_LABEL && !is_tool_window(label) && hides_when_unfocused && hides_when_unfocused(label);
        if (!candidate || !reported_visible(context, label))
            continue;
        // Only what was really hidden comes back later.
        if (context.shell.hide(label))
            desk.add_reason(label, HideReason::WithMeter);
    }
}

void show_hidden_windows(Context context, Desk& desk, WidgetReturnRules const& widgets)
{
    auto taken = desk.drop_reason_everywhere(HideReason::WithMeter);
    std::ranges::sort(taken);
    for (auto const& label : taken) {
        // WithMeter is already dropped here, so shown() is false only for a window that another
        // reason still hides.
        if (!desk.shown(label) || !context.shell.window_exists(label))
            continue;
        // Both rules are asked before the window is shown, so a widget they keep hidden does not
        // flash up. The first one that answers true ends the matter.
        if (widgets.hide_while_game_closed && widgets.hide_while_game_closed(label))
            continue;
        if (widgets.kept_hidden_by_hotkey && widgets.kept_hidden_by_hotkey(label))
            continue;
        // Windows that went meanwhile have nothing left to show.
        show_topmost_no_activate(context.shell, label);
        if (widgets.apply_lock)
            widgets.apply_lock(label);
    }
}

bool hide_as_unfocused(std::string const& label, bool layout_editing, UnfocusedRule const& hides_when_unfocused,
    std::optional<window_detector::WindowFacts> const& front, std::uint32_t own_pid)
{
    if (layout_editing || !hides_when_unfocused || !hides_when_unfocused(label))
        return false;
    // With no front window the answer is false. For own_pid 100, a front pid of 200 hides the
    // window unless it counts as the game; a front pid of 100 does not.
    return front && front->pid != own_pid && !window_detector::counts_as_game_in_front(*front);
}

bool hide_as_unfocused(std::string const& label, bool layout_editing, UnfocusedRule const& hides_when_unfocused, window_detector::Desktop& desktop)
{
    // The front window is asked for only when the rules leave the question open.
    if (layout_editing || !hides_when_unfocused || !hides_when_unfocused(label))
        return false;
    return hide_as_unfocused(label, layout_editing, hides_when_unfocused, desktop.foreground_window(), static_cast<std::uint32_t>(::getpid()));
}

bool meter_in_use(Context context, std::optional<shell::Point> cursor)
{
    auto labels = context.shell.window_labels();
    if (std::ranges::any_of(labels, [&](std::string const& label) { return is_tool_window(label) && reported_visible(context, label); }))
        return true;
    if (!cursor)
        return false;
    auto position = context.shell.outer_position(METER_LABEL);
    auto size = context.shell.outer_size(METER_LABEL);
    if (!position || !size)
        return false;
    // 64-bit sums: a place near the end of the int range must not wrap.
    auto inside = [](int at, int start, int length) {
        // The end is exclusive: start 100 with length 50 covers 100 to 149. With start 2147483600
        // and length 100 the end is 2147483700, beyond a 32-bit int.
        return std::int64_t { start } <= at && std::int64_t { at } < std::int64_t { start } + length;
    };
    return inside(cursor->x, position->x, size->width) && inside(cursor->y, position->y, size->height);
}

}
