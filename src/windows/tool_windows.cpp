#include "app/tool_windows.h"

#include "app/app_state.h"
#include "app/window_catalogue.h"
#include "app/window_geometry.h"
#include "app/window_hand_overs.h"
#include "app/window_placement.h"

namespace ky::app {

namespace {

bool user_placed_details(AppHandle app)
{
    auto state = app.state();
    return state && details_user_placed(*state);
}

shell::Size size_of(shell::Rect place) { return { place.width, place.height }; }

// Builds the window and sets its inner size again, which the window manager
// may have changed while mapping it.
Result<void> build(AppHandle app, ToolWindow kind, std::string const& label, shell::Rect place)
{
    KY_TRY_VOID(app.shell.create_window(tool_window_spec(kind, label, place)));
    (void)app.shell.set_size(label, size_of(place)); // a refused size leaves the built one
    return {};
}

}

Result<void> open_settings_window(AppHandle app)
{
    auto const& kind = tool_window_kind(ToolWindow::Settings);
    // Only the place comes back: the settings page is laid out for its own size.
    auto const place = initial_window_place(app, std::string(kind.geometry_key), kind.default_size, SavedSize::Ignored);
    KY_TRY_VOID(build(app, ToolWindow::Settings, "settings", place));
    if (!restore_saved_place(app, "settings", "settings"))
        (void)app.shell.center("settings"); // an uncentred window stays usable where it is
    return {};
}

Result<void> open_details_window(AppHandle app)
{
    auto const& kind = tool_window_kind(ToolWindow::Details);
    // A details window the user never moved opens centred, whatever it kept.
    std::optional<std::string> key;
    if (user_placed_details(app))
        key = std::string(kind.geometry_key);
    auto const place = initial_window_place(app, key, kind.default_size, SavedSize::Used);
    KY_TRY_VOID(build(app, ToolWindow::Details, "details", place));
    if (user_placed_details(app) && restore_saved_place(app, "details", "details"))
        return {};
    center_on_meter_monitor(app, "details");
    return {};
}

Result<void> open_history_window(AppHandle app)
{
    auto const& kind = tool_window_kind(ToolWindow::History);
    auto const place = initial_window_place(app, std::string(kind.geometry_key), kind.default_size, SavedSize::Used);
    KY_TRY_VOID(build(app, ToolWindow::History, "history", place));
    if (!restore_saved_place(app, "history", "history"))
        center_on_meter_monitor(app, "history");
    return {};
}

Result<void> open_fight_window(AppHandle app, std::string const& label)
{
    auto const& kind = tool_window_kind(ToolWindow::Fight);
    int const offset = fight_cascade_offset(count_fight_windows(app.shell.window_labels()));
    auto place = initial_window_place(app, std::string(kind.geometry_key), kind.default_size, SavedSize::Used);
    place.x = clamp_to_int(std::int64_t { place.x } + offset);
    place.y = clamp_to_int(std::int64_t { place.y } + offset);
    return build(app, ToolWindow::Fight, label, place);
}

void delayed_window_action(AppHandle app, std::string const& label, bool focused)
{
    if (!app.shell.window_exists(label))
        return;
    if (focused) {
        (void)app.shell.set_always_on_top(label, true); // a refused request leaves the stacking as it was
        return;
    }
    start_focus_loss_check(app, label);
}

}
