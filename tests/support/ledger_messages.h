#pragma once

#include "combat/store/ledger/entry_ledger.h"
#include "support/wire.h"

#include <cstdint>
#include <span>

// The four kinds of message the entry ledger keeps, as whole messages (length
// first), with only what the ledger reads filled in. `tag` makes two messages
// of one kind differ.
namespace ky::test {

// 21 36: four bytes, then the map id (u32).
Bytes ledger_map_load(std::uint32_t map, std::uint8_t tag = 0);
// 02 97.
Bytes ledger_roster(std::uint8_t tag = 0);
// 00 61.
Bytes ledger_dungeon_state(std::uint8_t tag = 0);
// 41 36: the entity as a varint, then a few bytes.
Bytes ledger_spawn(std::uint32_t entity, std::uint8_t tag = 0);

// The ledger's record of `local` whose entry holds only a map load of `map`
// observed at `at`.
combat::EntryLedger::Saved ledger_record(std::int64_t local, std::uint32_t map, std::int64_t at);

// Hands `ledger` the message as the kind table's column for the ledger reads it.
void observe_ledger(combat::EntryLedger& ledger, std::int64_t at, std::span<const std::uint8_t> bytes);

}
