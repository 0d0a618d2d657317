/*
 * Sorts messages into the kinds the entry ledger keeps by looking their opcode up in a small
 * table, whose readers also pull out a value where the kind has one. Saved texts are decoded from
 * hex and put through the same lookup, so a slot is booked by the same rule that classifies a
 * framed message.
 */
#include "capture/messages/ledger_kinds.h"

#include "base/byte_reader.h"
#include "base/hex.h"
#include "base/varint.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace ky::capture {

namespace {

using combat::LedgerClass;
using combat::LedgerKind;

// The map id sits in bytes 4 to 7 after the kind.
LedgerClass map_load(std::span<const std::uint8_t> body)
{
    ByteReader reader(body);
    if (reader.remaining() < 8)
        return {};
    (void)reader.skip(4); // checked above
    // The eight bytes tested above cover the skip and this read, so the dereference holds: 00 00
    // 00 00 2A 00 00 00 gives map 42.
    return { LedgerKind::MapLoad, *reader.u32_le() };
}

LedgerClass party_roster(std::span<const std::uint8_t>) { return { LedgerKind::PartyRoster }; }

LedgerClass dungeon_state(std::span<const std::uint8_t>) { return { LedgerKind::DungeonState }; }

LedgerClass spawn(std::span<const std::uint8_t> body)
{
    if (std::optional<varint::Varint> entity = varint::record_field(body))
        return { LedgerKind::Spawn, entity->value };
    return {};
}

struct LedgerRow {
    std::uint16_t opcode;
    LedgerClass (*read)(std::span<const std::uint8_t> body);
};

constexpr LedgerRow LEDGER_ROWS[] = {
    { opcode_key(0x21, 0x36), map_load },
    { opcode_key(0x02, 0x97), party_roster },
    { opcode_key(0x00, 0x61), dungeon_state },
    { opcode_key(0x41, 0x36), spawn },
};

std::optional<combat::BookedMessage> booked(combat::EntryLedger::SavedMessage const& saved, LedgerKind kind)
{
    std::optional<std::vector<std::uint8_t>> bytes = decode_hex(saved.second);
    if (!bytes)
        return std::nullopt;
    // Classified before the bytes are moved into the result; a text of another kind than its
    // slot's is dropped, even if the ledger keeps that kind elsewhere.
    LedgerClass const found = ledger_class(*bytes);
    if (found.kind != kind)
        return std::nullopt;
    return combat::BookedMessage { found, { saved.first, std::move(*bytes) } };
}

std::optional<combat::BookedMessage> booked(std::optional<combat::EntryLedger::SavedMessage> const& saved, LedgerKind kind)
{
    if (!saved)
        return std::nullopt;
    return booked(*saved, kind);
}

}

LedgerClass ledger_class(Message const& message)
{
    if (!message.opcode)
        return {};
    std::uint16_t const key = opcode_key((*message.opcode)[0], (*message.opcode)[1]);
    for (LedgerRow const& row : LEDGER_ROWS) {
        if (row.opcode == key)
            return row.read(message.body());
    }
    return {};
}

// The min keeps first() inside the span, which it requires: 6 bytes pass whole, 200 are cut to 15.
LedgerClass ledger_class(std::span<const std::uint8_t> bytes) { return ledger_class(make_message(bytes.first(std::min(bytes.size(), LEDGER_CLASS_BYTES)))); }

combat::EntryLedger::Pending pending_record(combat::EntryLedger::Saved saved)
{
    combat::EntryLedger::Pending pending;
    pending.map_load = booked(saved.map_load, LedgerKind::MapLoad);
    pending.roster = booked(saved.roster, LedgerKind::PartyRoster);
    pending.run = booked(saved.run, LedgerKind::DungeonState);
    for (combat::EntryLedger::SavedMessage const& spawn : saved.spawns) {
        if (std::optional<combat::BookedMessage> message = booked(spawn, LedgerKind::Spawn))
            pending.spawns.push_back(std::move(*message));
    }
    // Moved last, because the slots and the spawn loop above still read from it.
    pending.saved = std::move(saved);
    return pending;
}

}
