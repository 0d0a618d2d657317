#pragma once

#include "shell/shell.h"
#include "shell/types.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// Widgets and overlays let clicks fall through to the game except over their
// own buttons. The window's input shape does it: X sends the pointer to the
// rectangles of the shape and everything else reaches the window below, so no
// thread follows the pointer, and a press or drag in progress keeps going to the
// window where it began.
namespace ky::windows {

// One rectangle in logical units relative to the window's client area.
struct Region {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
};

// The regions in physical pixels at scale factor `scale` (a scale that is not
// a positive finite number counts as 1): left and top rounded down, right and
// bottom rounded up, each saturated to 32 bits. A region with a coordinate that
// is not finite, or that comes out empty, is dropped. Pure.
std::vector<shell::Rect> physical_regions(std::span<Region const> regions, double scale);

// When on with a list (even an empty one), only the list's regions take clicks;
// when on without a list, every click passes; when off, the window takes clicks
// again. The last call wins, so a plain setting that replaced the regions stays
// in force. Answers false (and changes nothing) when the window does not exist.
// Any thread.
bool set_click_through_regions(shell::Shell& shell, std::string const& label, bool on, std::optional<std::vector<Region>> const& regions, double scale);

}
