#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::config {

// Which edge of the meter window stays in place when its height changes.
enum class MeterAnchor : std::uint8_t {
    Top = 0,
    Middle = 1,
    Bottom = 2,
};

// The value of the setting `dpsMeter.meterAnchor`: "middle" or "bottom" (white space
// around them ignored, case-sensitive); anything else, or no setting, is Top.
MeterAnchor parse_meter_anchor(std::optional<std::string_view> setting);

}
