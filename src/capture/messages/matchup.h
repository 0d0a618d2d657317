#pragma once

#include "combat/store/kda/matchup.h"

#include <cstdint>
#include <optional>
#include <span>

// The server pairing message 0A 40.
namespace ky::capture::matchup {

// The pairing of one whole message (length prefix included): the two kind bytes,
// a count of 1 to 8, then per server a u16 id of 1000..2999 and a side of 1 or 2.
// None when the message is of another kind, is cut short or any entry fails.
// Pure; any thread.
std::optional<combat::Matchup> parse(std::span<const std::uint8_t> message);

}
