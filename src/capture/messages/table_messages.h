#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/events/actor_row.h"
#include "combat/store/events/loot_records.h"
#include "combat/store/events/supply_board.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ky::capture {

// Tables about the world the plugin feed passes on: per-key rows of timed
// entries (01 91), recent entries with their texts (55 8D) and the supply
// boards (56 E2). Their length prefix may run to six bytes and their varints
// too (varint::table_field). Each decoder is pure and gives the whole table or
// the stable short name of the first failed check; every search is bounded, so
// a decoder stays linear in the message. The row steps run on the capture
// dispatcher's thread.

// The bytes after the opcode of a table message: after a prefix of 1 to 5 bytes
// as every message, or of six; empty when there is no opcode after it.
std::span<const std::uint8_t> table_body(Message const& message);

// Whether the message is of the opcode (first, second) behind a six-byte prefix,
// which only the table messages use.
bool has_opcode_after_long_prefix(Message const& message, std::uint8_t first, std::uint8_t second);

// 01 91: the tag (u16), the key (u32), a count of 1..200 and the entries: a flag
// byte (0 or 1), the id (at most 2^32 - 1) and, after 12 unread bytes when the
// flag is 1, a time (i64) at that position or one byte later: 0, or within 14
// days before and 8 days after `now`. An entry's time position is taken only
// where the next entry visibly follows it (its flag byte, then an id of
// 1,000..9,999,999). The row carries `now`; bytes after it are not read.
Result<combat::ActorRow> decode_actor_row(Message const& message, std::int64_t now);

// 55 8D: a head (u16, two bytes), a count of at most 1,000 and the entries in
// rising order of their non-zero keys, each with three UTF-8 texts; a time
// (i64, from 2017 to 2103) and four bytes end the message.
Result<combat::RecentEntryList> decode_recent_entries(Message const& message);

// 56 E2: a count of 1..16 and the boards, each tried at its position and one
// byte later: the id (u32), the tab (1..4), the start and end (i64, start before
// end, both from 2017 to 2103), a request count of 1..200 and the requests (the
// board id, at its position or one byte later, the value, four unread bytes).
// The list ends at the first board found at neither position; one at least.
Result<std::vector<combat::SupplyBoard>> decode_supply_boards(Message const& message);

// The row takes the packet's time as its time.
Result<void> decode_and_apply_actor_row(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_recent_entries(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_supply_boards(Message const& message, Context& context, combat::DataStorage& store);

}
