#pragma once

#include "shell/types.h"

#include <optional>
#include <string>
#include <string_view>

// The one form in which the overlays keep their place in the settings: the
// outer top-left corner in physical pixels of the virtual desktop, "x,y".
namespace ky::layout {

// The place a kept text names: split at the first ",", each side trimmed of
// white space and read as a signed 32-bit decimal with an optional "+" or "-".
// Nothing when there is no comma, a side is empty, a lone sign, holds any other
// character (a second comma included) or lies outside 32 bits. Any thread.
std::optional<shell::Point> parse_place(std::string_view text);

// The text a place is kept as: "x,y", no spaces.
std::string place_text(shell::Point place);

}
