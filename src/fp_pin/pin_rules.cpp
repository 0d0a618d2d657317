#include "fp_pin/pin_rules.h"

namespace ky::fp_pin {

shell::Size pin_size(std::optional<std::string> const& detailed) { return detailed == "true" ? DETAILED_SIZE : COMPACT_SIZE; }

bool lets_pointer_through(bool shown, bool overlay_locked) { return !shown || overlay_locked; }

shell::WindowSpec pin_window_spec(shell::Size size)
{
    shell::WindowSpec spec;
    spec.label = LABEL;
    spec.url = shell::asset_url("fp-pin.html");
    spec.title = "Kyrdane FP";
    // The kept place is applied after the build, in physical pixels.
    spec.position = std::nullopt;
    spec.size = size;
    spec.decorations = shell::Decorations::Frameless;
    // The page's transparent background leaves only the time over the game's gauge.
    spec.transparent = true;
    spec.stacking = shell::Stacking::OnTop;
    spec.taskbar = shell::Taskbar::Skipped;
    spec.focus_on_show = shell::FocusOnShow::Leave;
    spec.visibility = shell::Visibility::Shown;
    spec.resizing = shell::Resizing::Fixed;
    return spec;
}

}
