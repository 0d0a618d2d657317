#pragma once

#include "shell/types.h"

#include <string>

namespace ky::layout {

// The window a piece over the game is built as: frameless and transparent, so
// only what its page draws covers the game; above the game and off the
// taskbar; shown without taking the focus; of the size its owner asks, never
// the user's. It opens where the window manager puts it: its owner moves it to
// the kept place after the build, in physical pixels.
shell::WindowSpec overlay_window_spec(std::string label, std::string page, std::string title, shell::Size size);

}
