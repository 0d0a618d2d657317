#pragma once

#include "layout/options.h"
#include "shell/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Where a dropped piece of the layout lands and where the layout bar opens:
// rules over rectangles in physical pixels of the virtual desktop. Sizes below
// 1 count as 1; every sum is taken in 64 bits and a result outside 32 bits
// lands on the nearest end. Pure; any thread.
namespace ky::layout {

// One axis of a rectangle.
struct Span {
    std::int32_t start { 0 };
    std::int32_t length { 0 };
};

// The pixels within which a dropped piece snaps to an edge: none with snapping
// off; 12 × the window's scale rounded half away from zero (a scale that is not
// a number gives 0); 12 when the scale cannot be read.
std::int32_t snap_distance(bool snap, std::optional<double> scale);

// The monitor whose work area lies nearest to the piece's centre (x + w / 2,
// y + h / 2, truncated), by squared distance to the area (0 inside it); of equal
// distances the first. Nothing without monitors.
std::optional<std::size_t> nearest_monitor(std::span<shell::Rect const> work_areas, shell::Rect piece);

// The new start of a piece on one axis. The candidates, in this order: the
// monitor's start, its end less the piece, its centre; then for each other
// piece its start, its end less the piece, its centre, right after it and right
// before it. The nearest candidate wins (the earlier one of equal distances)
// when it lies within `distance`; otherwise, with a monitor and a grid, the
// grid line nearest the piece, counted from the monitor's start and rounded
// half away from zero; otherwise the piece stays.
std::int32_t snap_axis(std::int32_t distance, std::uint32_t grid, Span piece, std::optional<Span> monitor, std::span<Span const> others);

// Everything one snap looks at.
struct SnapScene {
    Options options;
    shell::Rect piece;
    std::optional<double> scale; // the piece's window scale, when it can be read
    std::vector<shell::Rect> others; // the other pieces, in the shell's order
    std::vector<shell::Rect> work_areas; // every monitor's, in the shell's order
};

// The place the piece snaps to (its place as it is when nothing applies); the
// two axes are snapped on their own.
shell::Point snapped_place(SnapScene const& scene);

// Whether two rectangles share pixels (touching edges do not).
bool overlaps(shell::Rect a, shell::Rect b);

// Where the layout bar opens in a monitor's work area: centred across, at the
// first height from the top margin (24 × scale, truncated) down in steps of half
// the bar's height (at least 1) where it overlaps no obstacle and still ends in
// the area's top half; at the top margin when there is no such height.
shell::Point bar_place(shell::Rect work_area, double scale, shell::Size bar, std::span<shell::Rect const> obstacles);

}
