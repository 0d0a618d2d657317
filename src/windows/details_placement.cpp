/*
 * Puts the details window on a monitor given by its index in the shell's list. The index is
 * checked and remembered first; then a missing window is built, or an existing one is moved if the
 * user chose the monitor, and shown. An existing page gets its monitor by event at once, a new one
 * after it reports ready.
 */
#include "windows/details_placement.h"

#include "base/guarded.h"
#include "logging/log.h"
#include "windows/monitor_list.h"
#include "windows/window_catalogue.h"
#include "windows/window_geometry.h"
#include "windows/window_hand_overs.h"
#include "windows/window_labels.h"
#include "windows/window_placement.h"

#include <fmt/format.h>

namespace ky::windows {

namespace {

Guarded<std::optional<std::uint64_t>>& the_last_details_monitor()
{
    static Guarded<std::optional<std::uint64_t>> value;
    return value;
}

}

std::optional<std::uint64_t> last_details_monitor()
{
    return the_last_details_monitor().with_lock([](std::optional<std::uint64_t> const& value) { return value; });
}

void set_last_details_monitor(std::optional<std::uint64_t> index)
{
    the_last_details_monitor().with_lock([&](std::optional<std::uint64_t>& value) { value = index; });
}

Result<void> open_details_on_monitor(Context context, std::uint64_t index, MonitorChoice choice)
{
    auto const monitors = context.shell.monitors();
    if (monitors.empty())
        return Error("no monitors reported");
    if (index >= monitors.size())
        return Error(fmt::format("monitor {} is not connected", index));
    // Set before the window is built, because the new page may ask for it as soon as it runs. It
    // stays set when the building then fails.
    set_last_details_monitor(index);

    auto const& monitor = monitors[index];
    auto const& g = monitor.geometry;
    // At least 1, so the divisions below cannot divide by zero. A monitor 3840 pixels wide at
    // scale 2 is 1920 logical pixels wide.
    int const s = std::max(monitor.scale_factor, 1);
    double const logical_x = static_cast<double>(g.x) / s;
    double const logical_y = static_cast<double>(g.y) / s;
    double const logical_width = static_cast<double>(g.width) / s;
    double const logical_height = static_cast<double>(g.height) / s;
    KY_INFO("details window -> monitor {} '{}' physical {}x{} at {},{} (scale {}) => logical {}x{} at {},{}", index, monitor.name, g.width, g.height, g.x, g.y, s,
        logical_width, logical_height, logical_x, logical_y);

    bool const explicit_choice = choice == MonitorChoice::Explicit;
    if (!context.shell.window_exists(DETAILS_LABEL)) {
        shell::Rect const logical { logical_position(g.x, s), logical_position(g.y, s), logical_length(g.width, s), logical_length(g.height, s) };
        auto spec = tool_window_spec(ToolWindow::Details, DETAILS_LABEL, logical);
        // Without a minimum size the window can shrink to a monitor smaller than that minimum.
        spec.min_size.reset();
        KY_TRY_VOID(context.shell.create_window(std::move(spec)));
        (void)context.shell.set_size(DETAILS_LABEL, { logical.width, logical.height }); // failures of later requests are ignored
        // An explicit choice skips the saved place without trying it; from the setting, the
        // monitor's rectangle is used only when no place was restored.
        if (explicit_choice || !restore_saved_place(context, DETAILS_LABEL, DETAILS_LABEL)) {
            move_physical(context, DETAILS_LABEL, { g.x, g.y });
            resize_physical(context, DETAILS_LABEL, { g.width, g.height });
        }
        // The page reports ready and is then told its monitor.
        reveal_details_safety_net(context);
        return {};
    }
    if (explicit_choice) {
        (void)context.shell.unmaximize(DETAILS_LABEL); // failures of these requests are ignored
        move_physical(context, DETAILS_LABEL, { g.x, g.y });
        resize_physical(context, DETAILS_LABEL, { g.width, g.height });
    }
    (void)context.shell.show(DETAILS_LABEL); // also takes it out of the minimized state
    (void)context.shell.focus(DETAILS_LABEL);
    emit_details_placed(context, index);
    return {};
}

void emit_details_placed(Context context, std::uint64_t index)
{
    // The list is read afresh, so when monitors were unplugged meanwhile and the index is now past
    // its end, no event is sent.
    auto const monitors = context.shell.monitors();
    if (index >= monitors.size())
        return;
    auto const number = monitor_number(monitors, index);
    auto const& g = monitors[index].geometry;
    // A monitor without a number is sent as 0, which cannot be mistaken for a real one since
    // counting starts at 1.
    context.shell.emit_to(DETAILS_LABEL, "details-placed",
        {
            { "number", number.value_or(0) },
            { "width", std::max(g.width, 0) },
            { "height", std::max(g.height, 0) },
            { "isPrimary", primary_monitor(monitors) == index },
        });
}

}
