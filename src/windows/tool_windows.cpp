#include "windows/tool_windows.h"

#include "base/saturate.h"
#include "windows/window_catalogue.h"
#include "windows/window_geometry.h"
#include "windows/window_hand_overs.h"
#include "windows/window_placement.h"

namespace ky::windows {

namespace {

bool user_placed_details(Context context)
{
    auto state = context.state();
    return state && details_user_placed(*state);
}

shell::Size size_of(shell::Rect place) { return { place.width, place.height }; }

// Builds the window and sets its inner size again, which the window manager
// may have changed while mapping it.
Result<void> build_tool_window(Context context, ToolWindow kind, std::string const& label, shell::Rect place)
{
    KY_TRY_VOID(context.shell.create_window(tool_window_spec(kind, label, place)));
    (void)context.shell.set_size(label, size_of(place)); // a refused size leaves the built one
    return {};
}

}

Result<void> open_settings_window(Context context)
{
    auto const& kind = tool_window_kind(ToolWindow::Settings);
    // Only the place comes back: the settings page is laid out for its own size.
    auto const place = initial_window_place(context, std::string(kind.geometry_key), kind.default_size, SavedSize::Ignored);
    KY_TRY_VOID(build_tool_window(context, ToolWindow::Settings, "settings", place));
    if (!restore_saved_place(context, "settings", "settings"))
        (void)context.shell.center("settings"); // an uncentred window stays usable where it is
    return {};
}

Result<void> open_details_window(Context context)
{
    auto const& kind = tool_window_kind(ToolWindow::Details);
    // A details window the user never moved opens centred, whatever it kept.
    std::optional<std::string> key;
    if (user_placed_details(context))
        key = std::string(kind.geometry_key);
    auto const place = initial_window_place(context, key, kind.default_size, SavedSize::Used);
    KY_TRY_VOID(build_tool_window(context, ToolWindow::Details, "details", place));
    if (user_placed_details(context) && restore_saved_place(context, "details", "details"))
        return {};
    center_on_meter_monitor(context, "details", { place.width, place.height });
    return {};
}

Result<void> open_history_window(Context context)
{
    auto const& kind = tool_window_kind(ToolWindow::History);
    auto const place = initial_window_place(context, std::string(kind.geometry_key), kind.default_size, SavedSize::Used);
    KY_TRY_VOID(build_tool_window(context, ToolWindow::History, "history", place));
    if (!restore_saved_place(context, "history", "history"))
        center_on_meter_monitor(context, "history", { place.width, place.height });
    return {};
}

Result<void> open_fight_window(Context context, std::string const& label)
{
    auto const& kind = tool_window_kind(ToolWindow::Fight);
    int const offset = fight_cascade_offset(count_fight_windows(context.shell.window_labels()));
    auto place = initial_window_place(context, std::string(kind.geometry_key), kind.default_size, SavedSize::Used);
    place.x = clamp_to_int(std::int64_t { place.x } + offset);
    place.y = clamp_to_int(std::int64_t { place.y } + offset);
    return build_tool_window(context, ToolWindow::Fight, label, place);
}

void delayed_window_action(Context context, std::string const& label, bool focused)
{
    if (!context.shell.window_exists(label))
        return;
    if (focused) {
        (void)context.shell.set_always_on_top(label, true); // a refused request leaves the stacking as it was
        return;
    }
    start_focus_loss_check(context, label);
}

}
