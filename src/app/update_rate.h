#pragma once

#include "config/settings.h"

#include <cstdint>

namespace ky::app {

// The meter's update period in milliseconds: `dpsMeter.updateRateMs` when it is
// exactly one of 100, 200, 250 or 500 (trimmed of white space, read as an
// unsigned decimal number that may open with "+"), else 200. Any thread.
std::uint32_t update_rate_ms(config::Settings const& settings);

}
