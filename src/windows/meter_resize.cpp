/*
 * Turns a size the meter page asks for into a window request. The page's size becomes physical or
 * logical pixels first; then the call either posts a plain resize or hands size, anchor setting
 * and last kept height to the anchored resize. The height that comes back is stored in the window
 * state, so each anchored resize starts from the result of the one before.
 */
#include "windows/meter_resize.h"

#include "config/meter_anchor.h"
#include "config/settings_keys.h"
#include "windows/meter_visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::windows {

namespace {

std::int32_t as_kept_height(std::uint32_t height) { return static_cast<std::int32_t>(std::min<std::uint32_t>(height, std::numeric_limits<std::int32_t>::max())); }

config::MeterAnchor meter_anchor(WindowState const* state)
{
    if (!state || !state->settings)
        return config::MeterAnchor::Top;
    auto const setting = state->settings->get(settings_keys::METER_ANCHOR);
    return config::parse_meter_anchor(setting ? std::optional<std::string_view>(*setting) : std::nullopt);
}

}

WindowSize meter_size(MeterResize const& request)
{
    // NaN, infinity, zero and negative scales all fall through to the logical size. Rounding up
    // keeps content from being cut: width 301 at scale 1.25 is 376.25, so 377 pixels.
    if (request.scale && std::isfinite(*request.scale) && *request.scale > 0) {
        double const scale = *request.scale;
        return PhysicalSize { clamp_pixels(std::ceil(request.width * scale)), clamp_pixels(std::ceil(request.height * scale)) };
    }
    return LogicalSize { request.width, request.height };
}

void resize_meter(Context context, MeterResize const& request)
{
    if (!context.shell.window_exists(METER_LABEL))
        return;
    auto const size = meter_size(request);
    auto const state = context.state();
    // Must come before the kept height is read below: after a player's resize that read gives 0,
    // so no old height is passed on as valid.
    if (request.player_resize && state)
        state->main_window_height = 0;
    if (!request.preserve_anchor) {
        post_window_request(context.shell, METER_LABEL, size);
        return;
    }
    std::int32_t const kept = state ? state->main_window_height.load() : 0;
    auto const resized = resize_keeping_anchor(context.shell, METER_LABEL, size, meter_anchor(state.get()), kept > 0, kept);
    // Kept only when the resize was applied; a failed one leaves the earlier height as the base
    // for the next.
    if (resized.applied && state)
        state->main_window_height = as_kept_height(resized.height);
}

}
