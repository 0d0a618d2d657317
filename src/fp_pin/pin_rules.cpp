#include "fp_pin/pin_rules.h"

#include "layout/overlay_window.h"

namespace ky::fp_pin {

shell::Size pin_size(std::optional<std::string> const& detailed) { return detailed == "true" ? DETAILED_SIZE : COMPACT_SIZE; }

bool lets_pointer_through(bool shown, bool overlay_locked) { return !shown || overlay_locked; }

shell::WindowSpec pin_window_spec(shell::Size size) { return layout::overlay_window_spec(LABEL, "fp-pin.html", "Kyrdane FP", size); }

}
