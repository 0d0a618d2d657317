#pragma once

#include "config/settings.h"

#include <cstdint>

namespace ky::app {

// The period of the meter's updates in milliseconds: `dpsMeter.updateRateMs`
// when, trimmed and read as an unsigned decimal (one leading "+" allowed), it is
// exactly 100, 200, 250 or 500; otherwise 200, also when the key is missing.
// Read at every tick, so a change takes effect without a restart. Any thread.
std::uint32_t update_rate_ms(config::Settings const& settings);

// The seconds without combat after which the meter hides: `dpsMeter.hideOutOfCombat`
// trimmed and read as an unsigned decimal (one leading "+" allowed); 0 (off)
// when missing or not such a number. Any thread.
std::uint32_t hide_out_of_combat_secs(config::Settings const& settings);

}
