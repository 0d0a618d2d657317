#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/progress/progress.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace ky::capture {

// The local character's item stacks: 11 56 carries the whole inventory (bag,
// warehouse and server storage), 1B 56 changes of single slots. The game does
// not mark where its stacks start, so both decoders try every position and take
// a stack wherever all its fields are plausible; each position is looked at a
// fixed number of times, so a long message costs its length. Pure.

// Whether a stack is read as added or changed (count 1..2^40-1) or as removed
// (count exactly 0).
enum class StackChange : std::uint8_t {
    Kept,
    Removed,
};

// The stack whose item field is at body offset q: the slot (1..16,777,215) at
// q-8, zero bytes at q-4 and q-1, the item id at q, the count (i64) at q+4, the
// place at q+12, and the expiry time: the first i64 at q+13..q+24 inside the
// body that is a plausible time. None when a field does not fit.
std::optional<combat::ItemStack> read_stack(std::span<const std::uint8_t> body, std::size_t q, StackChange change);

// 11 56: the stacks of the kept places by slot (a later stack of a slot wins);
// empty for a body of 8 to 20 bytes. Rejection: "truncated" (below 8 bytes).
Result<std::map<std::uint32_t, combat::ItemStack>> parse_bag(Message const& message);

// 1B 56: the changed stacks in message order, each behind its change kind
// (0 or 1 added or changed, 2 removed) ten bytes before its item field; empty
// for a body of 23 bytes or fewer.
std::vector<combat::ItemStack> parse_changes(Message const& message);

Result<void> decode_and_apply_bag(Message const& message, Context& context, combat::DataStorage& store);
// Rejection "no_stacks" when the message changes no slot.
Result<void> decode_and_apply_inventory_changes(Message const& message, Context& context, combat::DataStorage& store);

}
