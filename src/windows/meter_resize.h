#pragma once

#include "windows/anchored_resize.h"
#include "windows/context.h"

#include <optional>

namespace ky::windows {

// A size the meter page asks for its own window.
struct MeterResize {
    double width { 0 };
    double height { 0 };
    std::optional<double> scale; // the page's device pixel ratio
    bool preserve_anchor { false }; // keep the anchored edge in place
    bool player_resize { false }; // the player dragged the resize handle
};

// Physical ceil(width × scale) by ceil(height × scale), each clamped to
// 0..4294967295, when the scale is a positive finite number; else the logical
// width by height. Pure.
WindowSize meter_size(MeterResize const& request);

// Sizes the window `main`: a player's resize forgets the kept height; with the
// anchor kept (dpsMeter.meterAnchor) the window moves so that its anchored edge
// stays where it was for the kept height, and the height it gets is kept;
// otherwise only the size changes. Nothing when the window is gone. UI thread
// only: it is the one writer of the kept height.
void resize_meter(Context context, MeterResize const& request);

}
