#pragma once

#include "shell/types.h"

#include <optional>
#include <string>
#include <vector>

// Where a plugin's own window (and the dock) reopens: the outer top-left
// corner the user left it at, kept as "x,y" in physical pixels, used only while
// it lies on some monitor's work area. Pure; any thread.
namespace ky::plugins {

// A kept place, "x,y" split at the first comma, each half trimmed and read as
// a signed 32-bit decimal with an optional "+" or "-"; none for a missing
// value or anything else.
std::optional<shell::Point> read_window_place(std::optional<std::string> const& text);

// The text kept for a place: "x,y".
std::string window_place_text(shell::Point place);

// Whether a window of outer width `width` at `place` can be reached on the
// work area `area` (all physical): its top edge inside the area with 32 pixels
// to spare above the bottom, and at least min(width, 48) pixels of it across
// the area.
bool reachable_on(shell::Rect area, shell::Point place, int width);

// Whether some work area holds the window as reachable_on says.
bool reachable_on_some(std::vector<shell::Rect> const& work_areas, shell::Point place, int width);

// The place to move a window to: `place` when some work area holds it, kept as
// it is when the work areas could not be read (none), and none when it lies off
// every one (the window stays where the desktop put it). An outer width that
// could not be read counts as 240.
std::optional<shell::Point> usable_window_place(std::optional<shell::Point> place, std::optional<int> outer_width,
    std::optional<std::vector<shell::Rect>> const& work_areas);

}
