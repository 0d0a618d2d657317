#pragma once

#include "capture/messages/kind_table.h"
#include "combat/store/ledger/entry_ledger.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ky::capture {

// The kind table's column for the entry ledger: which messages the ledger
// keeps and what it keeps them as. KindTable::run hands the ledger every
// message of these kinds before any row runs; the read-back of the ledger's
// file checks its texts the same way. Pure, any thread.
//
//   21 36  map load      the map id is the u32 at bytes 4 to 7 after the kind
//   02 97  party roster
//   00 61  dungeon state
//   41 36  spawn         the entity is the varint right after the kind

// The most bytes ledger_class reads: a five-byte length, the kind and the
// eight bytes a map load needs after it.
inline constexpr std::size_t LEDGER_CLASS_BYTES = 15;

// What the ledger keeps `message` as. A message without its two kind bytes, a
// map load with fewer than eight bytes after the kind, and a spawn whose
// entity varint is cut off are not kept.
combat::LedgerClass ledger_class(Message const& message);
// As above, for a whole message (length varint first); a length that runs
// past the message or past five bytes is not kept. Reads at most
// LEDGER_CLASS_BYTES.
combat::LedgerClass ledger_class(std::span<const std::uint8_t> bytes);

// A record read from entry_ledger.json with each slot's text booked when it
// decodes to a message of the slot's kind, and left out otherwise.
combat::EntryLedger::Pending pending_record(combat::EntryLedger::Saved saved);

}
