#pragma once

#include "shell/types.h"

#include <optional>

// The dock's sizes and places as values: folding it to its tab strip and back,
// and the place beside the meter when the meter sits on another monitor.
// Pure; any thread.
namespace ky::plugins {

// The dock's smallest inner size (logical) while it is not folded.
inline constexpr shell::Size DOCK_MINIMUM_SIZE { 240, 120 };
// The dock's inner size (logical) without a kept one.
inline constexpr shell::Size DOCK_DEFAULT_SIZE { 380, 520 };

// A fold height from the page (logical pixels) brought into 24..120; a
// fraction rounds up so the tab strip is never cut.
int fold_height(double height);

// The size a fold or an unfold asks of the dock window: its new smallest inner
// size (logical) and its inner size (physical pixels).
struct DockResize {
    shell::Size minimum_logical;
    shell::Size inner_physical;
    bool operator==(DockResize const&) const = default;
};

// Folding the dock, whose inner size is `inner_physical` at `scale`, to the
// strip `height` high: as wide as it is and fold_height(height) logical pixels
// high, at least 240 wide and that high. `before_fold` keeps the inner size
// from before the first fold; a second fold leaves it.
DockResize fold_dock(std::optional<shell::Size>& before_fold, shell::Size inner_physical, int scale, double height);

// Unfolding: the inner size from before the first fold, with the usual
// smallest size; `before_fold` is emptied. None when the dock is not folded.
std::optional<DockResize> unfold_dock(std::optional<shell::Size>& before_fold);

// Where the dock goes beside the meter (physical pixels): none when both are on
// the same monitor (the same place and size). Otherwise on the meter's monitor,
// right of the meter with a gap of 8 logical pixels when it fits, else left of
// it when that fits, else pushed inside the monitor's right edge but never past
// its left; its top follows the meter's top, inside the monitor. Sums that leave
// the 32-bit range stop at its ends.
std::optional<shell::Point> place_beside_meter(shell::Rect meter_outer, shell::Monitor const& meter_monitor,
    shell::Monitor const& dock_monitor, shell::Size dock_outer);

}
