#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/buffs/abnormal.h"

#include <vector>

namespace ky::capture {

// The messages the buff tracker follows: buffs added, changed and removed, the
// own stat sheet and its changes, the buff lists inside a self identity, a
// spawn and a player spawn, and the death notices and map loads that end buffs.
// Each `decode_*` is pure: it reads one whole message whose kind its row tested,
// through ByteReader, and gives the record or the stable short name of why not;
// never a part of a record. The rows hand the record to the store's one buff
// operation, DataStorage::apply_buff, on the capture dispatcher's thread.

// 2A 38: the entity, 01, the flags (bit 1: stacks follow), the instance, the
// buff id (u32), the duration and end (i64), the caster, the category, the
// stacks (u32), then exactly 13 bytes. A negative duration gives neither
// duration nor end; the game's no-end time gives no end. Fails with
// no_added_marker, buff_tail_length or the reader's name.
Result<combat::AbnormalApplied> decode_buff_added(Message const& message);
// 2B 38: as 2A 38 without the 01.
Result<combat::AbnormalChanged> decode_buff_changed(Message const& message);
// 2C 38: the entity, a count byte and the entries: flags, instance, how; with
// all three low flag bits set a varint, the skill that took the buff off (u32)
// and four bytes follow. Fails with removal_tail when bytes follow the last.
Result<combat::AbnormalRemoved> decode_buff_removed(Message const& message);
// 49 36 (the whole sheet: two bytes first) and 4A 36 (a change: the entity
// first): the count, the (u16 id, u32 value) pairs, then exactly eight bytes.
// Fails with stat_count for more than 1,024 pairs or another length.
Result<combat::AbnormalStats> decode_own_stats(Message const& message);
// 33 36 (self identity), 41 36 (spawn) and 45 36 (player spawn): the entity,
// then a buff list at no fixed place. Fails with no_buff_list when no position
// starts exactly one reading of a list.
Result<combat::AbnormalListed> decode_buff_list(Message const& message);
// 42 36: the entity, an unused varint and the kind of death.
Result<combat::AbnormalDeath> decode_buff_death(Message const& message);

// The record of any kind above by its opcode, 21 36 (a map load, any body)
// included; not_a_buff_kind for any other message. Pure.
Result<combat::AbnormalMessage> decode_buff_message(Message const& message);

// The kind table's rows of the kinds above, one per opcode. They look at whole
// messages but leave the kinds they match counted as unknown (Place::Beside):
// the buff tracker follows these messages beside the fight's own decoders.
std::vector<KindRow> buff_rows();

}
