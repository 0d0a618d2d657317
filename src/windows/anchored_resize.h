#pragma once

#include "config/meter_anchor.h"
#include "shell/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Sizing the meter window so that its anchored edge stays where it was, and the
// two size requests that does it with. Sizes are physical (device pixels) or
// logical (multiplied by the window's scale factor); places are physical.
namespace ky::windows {

struct PhysicalSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(PhysicalSize const&) const = default;
};

struct LogicalSize {
    double width { 0 };
    double height { 0 };
};

using WindowSize = std::variant<PhysicalSize, LogicalSize>;

// A pixel count brought into 0..4294967295; NaN gives 0.
std::uint32_t clamp_pixels(double value);

// A logical size times the scale, each side rounded half away from zero and
// clamped; none when a product is not finite.
std::optional<PhysicalSize> physical_at_scale(LogicalSize size, double scale);

// What an anchored resize knows before it acts. Kept height: the window's
// last physical height as its owner kept it; 0 or less means unknown.
struct AnchorFacts {
    shell::Point position; // the outer top-left, physical
    PhysicalSize size; // the new size
    config::MeterAnchor anchor { config::MeterAnchor::Top };
    bool kept_height_known { false };
    std::int32_t kept_height { 0 };
    bool minimized { false };
    std::vector<shell::Rect> work_areas; // physical, in the desktop's order; empty when unknown
};

// What to do: resize only, or move the top to `new_top` and resize together.
// Not applied means the window is minimized or parked off-screen (a corner
// below -9999): it is only resized and its height must not be kept.
struct AnchorPlan {
    bool applied { false };
    std::optional<std::int32_t> new_top; // set only when the top moves
};

// The anchored edge (the bottom, or the vertical middle, halves rounded toward
// zero) stays where it was for the kept height. The top never moves past the
// old or the wanted top, nor above a work area's top or lower than 32 pixels
// above its bottom, of a work area the window overlaps horizontally; the
// nearest such place to the wanted top wins, the earlier area on a tie. Pure.
AnchorPlan plan_anchored_resize(AnchorFacts const& facts);

// Asks the shell to give the window this size; a logical size is multiplied
// by the window's scale factor. Nothing when the window is gone. Any thread.
void post_window_request(shell::Shell& shell, std::string const& label, WindowSize size);

// Moves the window's top-left to `position` and gives it the size, in one
// request. Nothing when the window is gone. Any thread.
void set_rect(shell::Shell& shell, std::string const& label, WindowSize size, shell::Point position);

// The result of resize_keeping_anchor: the window's new physical height,
// which the caller keeps, or none when the resize was not applied.
struct AnchoredResize {
    bool applied { false };
    std::uint32_t height { 0 };
};

// Resizes the window keeping its anchored edge (see plan_anchored_resize). When
// its place, scale or state cannot be read, or it is minimized or parked, the
// size alone is requested and the answer is not applied. Best called on the UI
// thread, where the shell's questions answer at once.
AnchoredResize resize_keeping_anchor(shell::Shell& shell, std::string const& label, WindowSize size, config::MeterAnchor anchor, bool kept_height_known,
    std::int32_t kept_height);

}
