/*
 * Turns logical regions into whole-pixel rectangles and hands them to the shell as the window's
 * clickable areas. Edges are computed first and widths taken from them afterwards, so rounding and
 * saturation act on edges.
 */
#include "windows/click_through_regions.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace ky::windows {

namespace {

int saturate_to_int(double value)
{
    // Both bounds are tested before the cast, because casting a double outside int's range is
    // undefined. NaN would pass both tests, so callers must rule it out.
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int>(value);
}

bool finite(Region const& region)
{
    return std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width) && std::isfinite(region.height);
}

// The shell's rectangles carry a width; one wider than an int can hold keeps
// its left edge and as much width as fits.
int span(int from, int to)
{
    // Subtracted in 64 bits: from the lowest int to the highest is 4294967295, which an int cannot
    // hold.
    auto length = static_cast<std::int64_t>(to) - from;
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

}

std::vector<shell::Rect> physical_regions(std::span<Region const> regions, double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1.0;
    std::vector<shell::Rect> rects;
    for (auto const& region : regions) {
        if (!finite(region))
            continue;
        // Rounding outward keeps partly covered pixels: x 10.5 and width 20 at scale 1.5 give
        // 15.75 to 45.75, so left 15, right 46, width 31.
        int left = saturate_to_int(std::floor(region.x * scale));
        int top = saturate_to_int(std::floor(region.y * scale));
        int right = saturate_to_int(std::ceil((region.x + region.width) * scale));
        int bottom = saturate_to_int(std::ceil((region.y + region.height) * scale));
        if (left >= right || top >= bottom)
            continue;
        rects.push_back(shell::Rect { .x = left, .y = top, .width = span(left, right), .height = span(top, bottom) });
    }
    return rects;
}

bool set_click_through_regions(shell::Shell& shell, std::string const& label, bool on, std::optional<std::vector<Region>> const& regions, double scale)
{
    // No list and an empty list are opposites to the shell: the first makes the whole window
    // clickable, the second none of it.
    if (!on)
        return shell.set_clickable_areas(label, std::nullopt).has_value();
    if (!regions)
        return shell.set_clickable_areas(label, std::vector<shell::Rect> {}).has_value();
    return shell.set_clickable_areas(label, physical_regions(*regions, scale)).has_value();
}

}
