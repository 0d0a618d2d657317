#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/events/loot_records.h"

#include <cstdint>
#include <span>

namespace ky::capture {

// 91 56: one page of the black market's offers, sent each time a tab of the
// shop opens. The page does not say where its entries sit: an entry may follow a
// flag byte that carries the sold-out marks of its group of four goods, so each
// entry is recognised by what its values must satisfy.

// Pure: the whole message from its length prefix (1 to 6 bytes, read here by
// the page's own rule) on; the page, or the stable short name of why not.
Result<combat::BlackMarketPage> decode_black_market(std::span<const std::uint8_t> message);

// The kind table's row step: hands the page to the black-market log with the
// packet's time, on the capture dispatcher's thread.
Result<void> decode_and_apply_black_market(Message const& message, Context& context, combat::DataStorage& store);

}
