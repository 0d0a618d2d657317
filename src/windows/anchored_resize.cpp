#include "windows/anchored_resize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::windows {

namespace {

// A window this far up or left is parked by the desktop (minimized windows sit
// near -32000), not placed by the user.
constexpr std::int64_t PARKED_BELOW = -9999;
// The part of the window that stays on its work area, above the area's bottom.
constexpr std::int64_t REACHABLE_STRIP = 32;

constexpr double LARGEST_PIXELS = std::numeric_limits<std::uint32_t>::max();

int to_shell_length(std::uint32_t pixels) { return static_cast<int>(std::min<std::uint32_t>(pixels, std::numeric_limits<int>::max())); }

shell::Size to_shell(PhysicalSize size) { return { to_shell_length(size.width), to_shell_length(size.height) }; }

std::int32_t clamp_to_i32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The size the shell is asked for: a logical one at the window's scale, an
// endless product brought to the largest size. None when the window is gone.
std::optional<PhysicalSize> requested_size(shell::Shell& shell, std::string const& label, WindowSize size)
{
    if (auto const* physical = std::get_if<PhysicalSize>(&size))
        return *physical;
    auto const logical = std::get<LogicalSize>(size);
    auto const scale = shell.scale_factor(label);
    if (!scale)
        return std::nullopt;
    return PhysicalSize { clamp_pixels(std::round(logical.width * *scale)), clamp_pixels(std::round(logical.height * *scale)) };
}

// The candidate top of one work area, or none when the area does not overlap
// the window horizontally or leaves no room between the two tops.
std::optional<std::int64_t> candidate_top(shell::Rect area, std::int64_t left, std::int64_t width, std::int64_t wanted, std::int64_t low, std::int64_t high)
{
    std::int64_t const area_left = area.x;
    std::int64_t const area_top = area.y;
    if (!(area_left < left + width && left < area_left + area.width))
        return std::nullopt;
    std::int64_t const lo = std::max(low, area_top);
    std::int64_t const hi = std::min(high, area_top + area.height - REACHABLE_STRIP);
    if (lo > hi)
        return std::nullopt;
    return std::clamp(wanted, lo, hi);
}

}

std::uint32_t clamp_pixels(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= LARGEST_PIXELS)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::optional<PhysicalSize> physical_at_scale(LogicalSize size, double scale)
{
    double const width = std::round(size.width * scale);
    double const height = std::round(size.height * scale);
    if (!std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    return PhysicalSize { clamp_pixels(width), clamp_pixels(height) };
}

AnchorPlan plan_anchored_resize(AnchorFacts const& facts)
{
    std::int64_t const left = facts.position.x;
    std::int64_t const top = facts.position.y;
    if (facts.minimized || left < PARKED_BELOW || top < PARKED_BELOW)
        return { .applied = false, .new_top = std::nullopt };

    std::int64_t const new_height = facts.size.height;
    std::int64_t const old_height = facts.kept_height_known && facts.kept_height >= 1 ? facts.kept_height : new_height;
    std::int64_t shift = old_height - new_height;
    if (facts.anchor == config::MeterAnchor::Middle)
        shift /= 2; // toward zero
    if (facts.anchor == config::MeterAnchor::Top || shift == 0)
        return { .applied = true, .new_top = std::nullopt };

    std::int64_t const wanted = top + shift;
    std::int64_t const low = std::min(top, wanted);
    std::int64_t const high = std::max(top, wanted);
    std::optional<std::int64_t> best;
    for (auto const& area : facts.work_areas) {
        auto const candidate = candidate_top(area, left, facts.size.width, wanted, low, high);
        if (candidate && (!best || std::abs(*candidate - wanted) < std::abs(*best - wanted)))
            best = candidate;
    }
    std::int64_t const new_top = best.value_or(top);
    if (new_top == top)
        return { .applied = true, .new_top = std::nullopt };
    return { .applied = true, .new_top = clamp_to_i32(new_top) };
}

void post_window_request(shell::Shell& shell, std::string const& label, WindowSize size)
{
    if (auto const physical = requested_size(shell, label, size))
        (void)shell.set_physical_size(label, to_shell(*physical)); // a window that went meanwhile needs no size
}

void set_rect(shell::Shell& shell, std::string const& label, WindowSize size, shell::Point position)
{
    if (auto const physical = requested_size(shell, label, size))
        (void)shell.set_physical_rect(label, position, to_shell(*physical)); // a window that went meanwhile needs no place
}

AnchoredResize resize_keeping_anchor(shell::Shell& shell, std::string const& label, WindowSize size, config::MeterAnchor anchor, bool kept_height_known,
    std::int32_t kept_height)
{
    auto const not_applied = [&] {
        post_window_request(shell, label, size);
        return AnchoredResize {};
    };
    auto const position = shell.outer_position(label);
    if (!position)
        return not_applied();
    std::optional<PhysicalSize> physical;
    if (auto const* given = std::get_if<PhysicalSize>(&size)) {
        physical = *given;
    } else if (auto const scale = shell.scale_factor(label)) {
        physical = physical_at_scale(std::get<LogicalSize>(size), *scale);
    }
    if (!physical)
        return not_applied();

    std::vector<shell::Rect> work_areas;
    for (auto const& monitor : shell.monitors())
        work_areas.push_back(monitor.work_area);
    auto const plan = plan_anchored_resize({
        .position = *position,
        .size = *physical,
        .anchor = anchor,
        .kept_height_known = kept_height_known,
        .kept_height = kept_height,
        .minimized = shell.is_minimized(label).value_or(false), // a failed question counts as not minimized
        .work_areas = std::move(work_areas),
    });
    if (!plan.applied)
        return not_applied();
    if (plan.new_top)
        set_rect(shell, label, *physical, { position->x, *plan.new_top });
    else
        post_window_request(shell, label, *physical);
    return { .applied = true, .height = physical->height };
}

}
