#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/events/loot_records.h"

#include <cstdint>
#include <span>

namespace ky::capture {

// The steps of a party's roll for a dropped item: 21 57 the roll opens, 23 57
// the local player's own roll, 26 57 another player's roll, 28 57 the winner
// and 2B 57 a pass. The other kinds of 22 57 to 2A 57 are not decoded. Each
// body must be read to its last byte exactly.

// Pure: the whole message (its own 1- to 5-byte length prefix, which it skips
// itself), the roll or the stable short name of why not.
Result<combat::LootRoll> decode_loot_roll(std::span<const std::uint8_t> message);

// The kind table's row step: hands the roll to the loot-roll log with the
// packet's time, on the capture dispatcher's thread.
Result<void> decode_and_apply_loot_roll(Message const& message, Context& context, combat::DataStorage& store);

}
