#pragma once

#include "config/settings.h"
#include "shell/types.h"

#include <cstdint>
#include <optional>
#include <string>

// How start-up reads the settings that place windows and choose the capture
// device. A numeric value that does not read counts as missing. Any thread.
// The settings start-up hands to other parts are rows of settings_table.h.
namespace ky::app {

// window.h: trimmed, a signed 32-bit decimal with an optional sign; 0 when
// missing or unreadable (0 or less means unset to its readers).
std::int32_t main_window_height(config::Settings const& settings);

// The hand-chosen capture device: dpsMeter.manualDevice (as stored) when
// dpsMeter.autoDetectDevice is exactly "false" and the value is not blank.
std::optional<std::string> manual_device(config::Settings const& settings);

// The meter's given place in physical pixels: window.x and window.y, each a
// signed 32-bit decimal with an optional sign, not trimmed; none unless both read.
std::optional<shell::Point> given_meter_place(config::Settings const& settings);

}
