#pragma once

#include "combat/store/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "config/settings.h"
#include "shell/types.h"

#include <cstdint>
#include <optional>
#include <string>

// How start-up reads its settings. A numeric value that does not read counts as
// missing. Any thread.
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

// The calculator's all-targets window (dpsMeter.allTargetsWindowMs) and the
// training limits the store takes at start.
void apply_start_settings(config::Settings const& settings, combat::DpsCalculator& calculator, combat::DataStorage& storage);

}
