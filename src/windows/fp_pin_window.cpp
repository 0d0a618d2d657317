#include "windows/fp_pin_window.h"

#include "config/settings_keys.h"
#include "fp_pin/pin_rules.h"
#include "layout/place_text.h"
#include "windows/overlay_lock.h"
#include "windows/return_focus.h"
#include "windows/window_hand_overs.h"
#include "windows/window_ops.h"

#include <optional>

namespace ky::windows {

namespace {

std::optional<std::string> kept_setting(Context const& context, std::string const& key)
{
    auto state = context.state();
    if (!state || !state->settings)
        return std::nullopt;
    return state->settings->get(key);
}

shell::Size wanted_size(Context const& context) { return fp_pin::pin_size(kept_setting(context, settings_keys::FP_DETAILED)); }

// A kept place that does not read leaves the pin where the desktop put it; the
// text stays until the next move writes over it.
std::optional<shell::Point> kept_pin_place(Context const& context)
{
    auto text = kept_setting(context, settings_keys::FP_PIN_PLACE);
    if (!text)
        return std::nullopt;
    return layout::parse_place(*text);
}

}

Result<void> show_fp_pin(Context context)
{
    if (context.shell.window_exists(fp_pin::LABEL)) {
        apply_fp_pin_click_through(context);
        return {};
    }
    auto const& env = watch_env(context);
    // Read before the build: the window in front then is the one the pin hands
    // the front back to should its page take it while loading.
    auto const front = front_window_now(env);
    auto const size = wanted_size(context);
    // Read before the build too: the window manager's first placement of the
    // new window is a move, and every move is kept over the kept place.
    auto const place = kept_pin_place(context);
    auto spec = fp_pin::pin_window_spec(size);
    spec.position = place; // mapped there already (exact at scale 1), so it does not jump
    if (auto built = context.shell.create_window(std::move(spec)); !built) {
        // Another show built it meanwhile: the same as finding it open.
        if (!context.shell.window_exists(fp_pin::LABEL))
            return built;
        apply_fp_pin_click_through(context);
        return {};
    }
    // The follow-up requests leave the pin usable when refused.
    (void)set_no_activate(context.shell, fp_pin::LABEL, front, env);
    (void)context.shell.set_size(fp_pin::LABEL, size);
    if (place)
        (void)context.shell.set_physical_position(fp_pin::LABEL, *place);
    apply_fp_pin_click_through(context);
    return {};
}

void close_fp_pin(Context context)
{
    if (context.shell.window_exists(fp_pin::LABEL))
        (void)context.shell.request_close(fp_pin::LABEL); // a pin that will not close stays as it is
}

void apply_fp_pin_click_through(Context const& context)
{
    if (!context.shell.window_exists(fp_pin::LABEL))
        return;
    std::optional<std::vector<shell::Rect>> areas;
    auto state = context.state();
    bool const shown = !state || state->desk.fp_pin_shown();
    if (fp_pin::lets_pointer_through(shown, overlay_locked(context)))
        areas = std::vector<shell::Rect> {};
    (void)context.shell.set_clickable_areas(fp_pin::LABEL, std::move(areas)); // asked again on the next change
}

void apply_fp_pin_size(Context context)
{
    if (context.shell.window_exists(fp_pin::LABEL))
        (void)context.shell.set_size(fp_pin::LABEL, wanted_size(context)); // a refused size keeps the one it has
}

void store_fp_pin_place(Context context, shell::Point place)
{
    auto state = context.state();
    if (state && state->settings)
        state->settings->set(settings_keys::FP_PIN_PLACE, layout::place_text(place));
}

void set_fp_pin_shown(Context context, std::string const& caller, bool shown)
{
    if (caller != fp_pin::LABEL)
        return;
    if (auto state = context.state())
        state->desk.set_fp_pin_shown(shown);
    apply_fp_pin_click_through(context);
}

void drag_fp_pin(Context context, std::string const& caller)
{
    if (caller != fp_pin::LABEL || overlay_locked(context))
        return;
    start_drag(context.shell, fp_pin::LABEL);
}

}
