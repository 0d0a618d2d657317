#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/events/loot_records.h"

#include <vector>

namespace ky::capture {

// What the local player's bags gained, what monsters dropped and who took it,
// what a gathering node yielded and which reward cards a finished dungeon
// offered: the loot log's messages. Each `decode_*` is pure: it reads one whole
// message (its kind already tested by the row) and gives the record or the
// stable short name of why not. Each `decode_and_apply_*` is the kind table's
// row step: it decodes and hands the record to its one store operation with the
// packet's time, on the capture dispatcher's thread.

// 1B 56: a count byte, then that many 22-byte stack entries. The first sits
// right after the count; each further one is the first valid entry found from
// 37 bytes after the start of the one before. A count of 0 is an empty list.
Result<std::vector<combat::ItemTotal>> decode_item_totals(Message const& message);

// 1E 56: a count byte (1 or more), that many 63-byte drop entries and one more
// byte, exactly.
Result<std::vector<combat::LootDrop>> decode_drops(Message const& message);

// 31 8D (a gathering started or refused) and 33 8D (a gathering done).
Result<combat::GatheringEvent> decode_gathering(Message const& message);

// 0A 57 00 00: 1 to 10 cards, each found within five bytes of where the one
// before ended.
Result<combat::RewardCards> decode_reward_cards(Message const& message);

Result<void> decode_and_apply_item_totals(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_drops(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_gathering(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_reward_cards(Message const& message, Context& context, combat::DataStorage& store);

}
