#pragma once

#include "shell/types.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ky::config {
class Settings;
}

// How large a plugin's own window (and the dock) opens: the size its manifest
// asks for, the smallest size it may be dragged to, and the size the user left
// it at, kept as "width,height" in logical pixels. Pure; any thread.
namespace ky::plugins {

// A decimal number, trimmed of white space and read whole, with an optional
// sign; "inf" and "nan" read too, for the caller's range test to refuse.
std::optional<double> read_number(std::string_view text);

// The size a plugin window opens at without a kept size, from the manifest's
// free `ui` value: `ui.panel.width` (a number, else 360) clamped to 240..1200,
// and `ui.panel.height` (a number, else 480) clamped to 60..1200 and then 30
// more for the host page's bar. Anything but an object `ui.panel` gives
// 360 x 510.
shell::Size default_window_size(std::optional<nlohmann::json> const& ui);

// The smallest inner size of a plugin window: 240 wide, as high as the default
// height but at most 230.
shell::Size minimum_window_size(shell::Size default_size);

// A kept size, "width,height" split at the first comma, each half trimmed and
// read as a decimal number. Both must be finite and at least 120; the width is
// then cut to 2000 and the height to 1600, and each rounded to whole pixels.
// None for a missing value or anything else.
std::optional<shell::Size> read_window_size(std::optional<std::string> const& text);

// The kept size of the window under `place_key` (a plugin id, or "_dock"),
// from dpsMeter.pluginWindowSize.<key> as read_window_size reads it; none
// without settings.
std::optional<shell::Size> saved_window_size(config::Settings const* settings, std::string const& place_key);

// The text kept for a logical inner size: each side rounded to a whole number.
std::string window_size_text(double width, double height);

}
