#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "character_sheets/genus.h"

#include <vector>

namespace ky::capture {

// The local character's tables for the character sheets: its skill levels
// (00 51), its specialities (00 39) and its genus (00 90, sent when the player
// opens the game's Genus window). Each `decode_*` is pure and reads one whole
// message (length prefix of 1 to 5 bytes) through ByteReader; it gives the whole
// table or the stable short name of the first failed check. Each
// `decode_and_apply_*` hands the table to its one store operation, on the
// capture dispatcher's thread.

// 00 51: a count n, then n entries of 16 bytes (17 when bit 2 of their flags is
// set): flags, skill (u32), the level word (u16: level in the low byte, base
// level in the high byte), a check byte x, an unread byte, a check byte y and
// six zero bytes; x + y + base level must equal the level. The body ends after
// the last entry; a count of 0 is an empty table of one byte.
Result<std::vector<character_sheets::SkillLevel>> decode_skill_levels(Message const& message);

// 00 39: a count n of 1 or more, then n entries: the main skill (u32), the slot
// count k and k slots of a value byte and a skill (u32). A slot skill of 0 is an
// empty slot; any other must be of the main skill's family (the same skill /
// 10,000). The body ends after the last entry.
Result<std::vector<character_sheets::Specialities>> decode_specialities(Message const& message);

// 00 90: skipped blocks, the totals, then 1 to 8 insights with their presets and
// stat lines, each line's lock bit read from the lock byte after the first line
// of every group of four lines of the message; the active preset ends it. A line
// of grade or stat 0 is read but not kept. A value the sheet types cannot hold
// (an exp below 0, a line value past the i64 range) is kept at the nearest one
// they can, with a DEBUG line; the rest of the genus stays as read.
Result<character_sheets::Genus> decode_genus(Message const& message);

Result<void> decode_and_apply_skill_levels(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_specialities(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_genus(Message const& message, Context& context, combat::DataStorage& store);

}
