#pragma once

#include "shell/types.h"

#include <optional>
#include <string>

// The flight-power pin's rules as values: its window, its size and when it
// lets the pointer through to the game. Any thread.
namespace ky::fp_pin {

inline constexpr char const* LABEL = "fp-pin";

// Logical pixels, multiplied by the window's scale by the shell.
inline constexpr shell::Size COMPACT_SIZE { 100, 34 };
inline constexpr shell::Size DETAILED_SIZE { 224, 76 };

// The detailed size for a kept dpsMeter.fpDetailed of exactly "true"; the
// compact one for any other text ("TRUE" and "1" too) or none.
shell::Size pin_size(std::optional<std::string> const& detailed);

// The pin lets the pointer through while its page shows nothing or while the
// overlay counts as locked; otherwise it takes the pointer so it can be dragged.
bool lets_pointer_through(bool shown, bool overlay_locked);

// The pin's window: keep-above, frameless and transparent, fixed in size, no
// taskbar entry, shown without taking the focus, at the desktop's default place.
shell::WindowSpec pin_window_spec(shell::Size size);

}
