/*
 * Works out the dock's folded and restored sizes and its place beside the meter. The caller owns
 * the remembered size: fold_dock fills it, unfold_dock takes it out, and its being set is what
 * marks the dock as folded.
 */
#include "plugins/places/dock_geometry.h"

#include "base/saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace ky::plugins {

namespace {

constexpr double LOWEST_FOLD = 24;
constexpr double HIGHEST_FOLD = 120;
constexpr std::int64_t GAP = 8;

}

int fold_height(double height)
{
    // NaN passes through std::clamp unchanged, and converting it to int is undefined.
    if (std::isnan(height))
        return static_cast<int>(LOWEST_FOLD);
    // The bounds are whole numbers, so rounding up after clamping cannot leave the range: 24.2
    // gives 25, 300 gives 120.
    return static_cast<int>(std::ceil(std::clamp(height, LOWEST_FOLD, HIGHEST_FOLD)));
}

DockResize fold_dock(std::optional<shell::Size>& before_fold, shell::Size inner_physical, int scale, double height)
{
    if (!before_fold)
        before_fold = inner_physical;
    int const strip = fold_height(height);
    // A scale of 0 or less counts as 1, or the strip would have no height.
    int const device = std::max(scale, 1);
    // A height of 30.5 at scale 2 gives a logical minimum height of 31 and 62 physical pixels.
    return { { DOCK_MINIMUM_SIZE.width, strip }, { inner_physical.width, strip * device } };
}

std::optional<DockResize> unfold_dock(std::optional<shell::Size>& before_fold)
{
    auto size = std::exchange(before_fold, std::nullopt);
    if (!size)
        return std::nullopt;
    return DockResize { DOCK_MINIMUM_SIZE, *size };
}

std::optional<shell::Point> place_beside_meter(shell::Rect meter_outer, shell::Monitor const& meter_monitor,
    shell::Monitor const& dock_monitor, shell::Size dock_outer)
{
    auto const& screen = meter_monitor.geometry;
    if (dock_monitor.geometry == screen)
        return std::nullopt;
    // 64-bit sums of 32-bit values cannot overflow; the answer is brought back
    // into the 32-bit range at the end.
    std::int64_t const gap = GAP * meter_monitor.scale_factor;
    std::int64_t const screen_left = screen.x;
    std::int64_t const screen_right = screen_left + screen.width;
    std::int64_t const right = std::int64_t { meter_outer.x } + meter_outer.width + gap;
    std::int64_t x = 0;
    if (right + dock_outer.width <= screen_right) {
        // With a screen from 0 to 1920, a meter at 1500 that is 300 wide, scale 1 and a dock 380
        // wide, right is 1808 and does not fit, so the dock goes left to 1112.
        x = right;
    } else if (std::int64_t const left = std::int64_t { meter_outer.x } - gap - dock_outer.width; left >= screen_left) {
        x = left;
    } else {
        x = std::max(screen_left, std::min(right, screen_right - dock_outer.width));
    }
    // The outer max wins when the dock is taller than the monitor, keeping its top edge visible.
    std::int64_t const y = std::max<std::int64_t>(screen.y, std::min<std::int64_t>(meter_outer.y, std::int64_t { screen.y } + screen.height - dock_outer.height));
    return shell::Point { clamp_to_int(x), clamp_to_int(y) };
}

}
