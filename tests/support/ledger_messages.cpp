/*
 * Builds ledger messages whose first payload byte, or first after the entity in a spawn, is the
 * tag, and pairs them with a matching saved record and a feeder that derives the ledger class from
 * the bytes.
 */
#include "support/ledger_messages.h"

#include "base/hex.h"
#include "capture/messages/ledger_kinds.h"

namespace ky::test {

Bytes ledger_map_load(std::uint32_t map, std::uint8_t tag) { return message(0x3621, join({ Bytes { tag, 0, 0, 0 }, u32_le(map), Bytes { 1, 2 } })); }

Bytes ledger_roster(std::uint8_t tag) { return message(0x9702, Bytes { tag, 3, 4, 5 }); }

Bytes ledger_dungeon_state(std::uint8_t tag) { return message(0x6100, Bytes { tag, 6, 7 }); }

Bytes ledger_spawn(std::uint32_t entity, std::uint8_t tag) { return message(0x3641, join({ varint(entity), Bytes { tag, 8, 9 } })); }

// The hex comes from a map load with tag 0, so it equals an observed message only if that one also
// kept the default tag.
combat::EntryLedger::Saved ledger_record(std::int64_t local, std::uint32_t map, std::int64_t at)
{
    combat::EntryLedger::Saved saved;
    saved.local_id = local;
    saved.map_id = static_cast<std::int32_t>(map);
    saved.map_load = { at, hex_lower(ledger_map_load(map)) };
    return saved;
}

void observe_ledger(combat::EntryLedger& ledger, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    ledger.keep(capture::ledger_class(bytes), at, bytes);
}

}
