/*
 * Works out where a dropped rectangle lands and where a bar can open clear of other rectangles.
 * For a drop, snapped_place picks the nearest monitor, reduces the rectangles to spans on each
 * axis, and lets snap_axis choose between an edge, a grid line and the present start. bar_place is
 * a separate path that walks down from the top margin and tests each height with overlaps. Nothing
 * is kept between calls.
 */
#include "layout/snapping.h"

#include "base/saturate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::layout {

namespace {

constexpr double SNAP_PIXELS = 12.0;
constexpr double BAR_MARGIN_PIXELS = 24.0;

std::int32_t clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t at_least_one(std::int64_t length) { return std::max<std::int64_t>(length, 1); }

// For a length that is not negative, at most one difference is above 0. With start 100 and length
// 50, the points 90, 120 and 160 give 10, 0 and 10.
std::int64_t distance_to(std::int64_t point, std::int64_t start, std::int64_t length)
{
    return std::max({ start - point, point - (start + length), std::int64_t { 0 } });
}

Span horizontal(shell::Rect rect) { return { rect.x, rect.width }; }
Span vertical(shell::Rect rect) { return { rect.y, rect.height }; }

}

std::int32_t snap_distance(bool snap, std::optional<double> scale)
{
    if (!snap)
        return 0;
    if (!scale)
        return static_cast<std::int32_t>(SNAP_PIXELS);
    return saturating_cast<std::int32_t>(std::round(SNAP_PIXELS * *scale));
}

std::optional<std::size_t> nearest_monitor(std::span<shell::Rect const> work_areas, shell::Rect piece)
{
    std::int64_t const cx = std::int64_t { piece.x } + piece.width / 2;
    std::int64_t const cy = std::int64_t { piece.y } + piece.height / 2;
    std::optional<std::size_t> nearest;
    // A distance may take 33 bits, so its square takes up to 66.
    unsigned __int128 best = 0;
    for (std::size_t at = 0; at < work_areas.size(); ++at) {
        auto const& area = work_areas[at];
        auto const dx = static_cast<unsigned __int128>(distance_to(cx, area.x, area.width));
        auto const dy = static_cast<unsigned __int128>(distance_to(cy, area.y, area.height));
        unsigned __int128 const squared = dx * dx + dy * dy;
        // The first area is taken whatever its distance, since `best` holds no real distance yet;
        // after that the strict comparison keeps the earlier area on a tie.
        if (!nearest || squared < best) {
            nearest = at;
            best = squared;
        }
    }
    return nearest;
}

std::int32_t snap_axis(std::int32_t distance, std::uint32_t grid, Span piece, std::optional<Span> monitor, std::span<Span const> others)
{
    std::int64_t const pos = piece.start;
    std::int64_t const len = at_least_one(piece.length);
    std::vector<std::int64_t> candidates;
    candidates.reserve(3 + 5 * others.size());
    if (monitor) {
        std::int64_t const m = monitor->start;
        std::int64_t const size = monitor->length;
        // A monitor at 0 of length 1920 and a piece of length 300 give 0, 1620 and 810.
        candidates.insert(candidates.end(), { m, m + size - len, m + (size - len) / 2 });
    }
    for (auto const& other : others) {
        std::int64_t const o = other.start;
        std::int64_t const size = other.length;
        // Another piece at 500 of length 200 and a piece of length 100 give 500, 600, 550, 700 and
        // 400.
        candidates.insert(candidates.end(), { o, o + size - len, o + (size - len) / 2, o + size, o - len });
    }
    auto gap = [pos](std::int64_t candidate) { return candidate > pos ? candidate - pos : pos - candidate; };
    auto best = std::ranges::min_element(candidates, [&](std::int64_t a, std::int64_t b) { return gap(a) < gap(b); });
    // The end check comes first because there are no candidates without a monitor and other
    // pieces. With a distance of 0, only a candidate exactly at the present start matches, and the
    // piece then stays there instead of going to the grid.
    if (best != candidates.end() && gap(*best) <= distance)
        return clamp32(*best);
    if (monitor && grid > 0) {
        // With the monitor at 1920, a grid of 50 and the piece at 2045, 125 / 50 = 2.5 rounds to 3
        // steps, so the piece lands at 2070.
        double const steps = std::round(static_cast<double>(pos - monitor->start) / grid);
        return clamp32(monitor->start + std::int64_t { grid } * saturating_cast<std::int32_t>(steps));
    }
    return piece.start;
}

shell::Point snapped_place(SnapScene const& scene)
{
    auto const& piece = scene.piece;
    // Both spans are set together or both stay empty, so either axis falls back in the same way
    // when there is no monitor.
    std::optional<Span> across;
    std::optional<Span> down;
    if (auto at = nearest_monitor(scene.work_areas, piece)) {
        across = horizontal(scene.work_areas[*at]);
        down = vertical(scene.work_areas[*at]);
    }
    std::vector<Span> others_across;
    std::vector<Span> others_down;
    for (auto const& other : scene.others) {
        others_across.push_back(horizontal(other));
        others_down.push_back(vertical(other));
    }
    std::int32_t const distance = snap_distance(scene.options.snap, scene.scale);
    return {
        snap_axis(distance, scene.options.grid, horizontal(piece), across, others_across),
        snap_axis(distance, scene.options.grid, vertical(piece), down, others_down),
    };
}

bool overlaps(shell::Rect a, shell::Rect b)
{
    // The far edges are summed in 64 bits, as x + width can pass the 32-bit range for a rectangle
    // near its end.
    auto right = [](shell::Rect r) { return std::int64_t { r.x } + r.width; };
    auto bottom = [](shell::Rect r) { return std::int64_t { r.y } + r.height; };
    return b.y < bottom(a) && b.x < right(a) && a.x < right(b) && a.y < bottom(b);
}

shell::Point bar_place(shell::Rect work_area, double scale, shell::Size bar, std::span<shell::Rect const> obstacles)
{
    std::int64_t const width = at_least_one(bar.width);
    std::int64_t const height = at_least_one(bar.height);
    std::int64_t const margin = saturating_cast<std::int32_t>(BAR_MARGIN_PIXELS * scale);
    std::int32_t const x = clamp32(work_area.x + (work_area.width - width) / 2);
    std::int64_t const first = work_area.y + margin;
    // A height of 1 halves to 0, and a step of 0 would keep the loop below on the same height for
    // ever.
    std::int64_t const step = height / 2 < 2 ? 1 : height / 2;
    std::int64_t const limit = work_area.y + std::int64_t { work_area.height } / 2;
    // In an area at 0 of height 1080, with scale 1 and a bar 40 high, the heights tried are 24, 44
    // and so on to 484; at 504 the bar would end at 544, past the limit of 540.
    for (std::int64_t y = first; y + height <= limit; y += step) {
        shell::Rect const place { x, clamp32(y), static_cast<int>(width), static_cast<int>(height) };
        if (std::ranges::none_of(obstacles, [&](shell::Rect obstacle) { return overlaps(place, obstacle); }))
            return { x, clamp32(y) };
    }
    return { x, clamp32(first) };
}

}
