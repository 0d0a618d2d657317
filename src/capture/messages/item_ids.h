#pragma once

#include <cstdint>

namespace ky::capture {

// An item id of the wire: nine decimal digits, 100,000,000 to 999,999,999. Bag
// stacks, drops, totals and reward cards all name their items this way.
constexpr bool is_item_id(std::uint32_t value) { return value >= 100'000'000 && value <= 999'999'999; }

}
