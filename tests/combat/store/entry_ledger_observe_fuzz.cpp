// Feeds the entry ledger arbitrary messages and well-formed ones of its four
// kinds at rising times, with snapshots, entry-message views and read-backs in
// between, and checks that classification looks at no more than 15 bytes and
// that no entry holds more than 4,096 spawns after every step, and at the end
// that every kept message is of its slot's kind (a spawn under its own entity)
// and that the entry messages come oldest first.

#include "base/byte_reader.h"
#include "base/hex.h"
#include "capture/messages/ledger_kinds.h"
#include "combat/store/ledger/entry_ledger.h"
#include "support/ledger_messages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace ky;
using combat::EntryLedger;
using combat::KeptMessage;
using combat::LedgerClass;
using combat::LedgerEntry;
using combat::LedgerKind;

constexpr std::array<std::uint32_t, 4> MAPS = { 650'000, 650'001, 1'001, 0xFFFFFFFFu };

void check_order(std::vector<KeptMessage> const& messages)
{
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i - 1].at > messages[i].at)
            __builtin_trap();
    }
}

void check_entry(LedgerEntry const& entry)
{
    if (entry.spawns.size() > LedgerEntry::MAX_SPAWNS)
        __builtin_trap();
    auto kind_of = [](std::optional<KeptMessage> const& slot) { return capture::ledger_class(slot->bytes).kind; };
    if ((entry.map_load && kind_of(entry.map_load) != LedgerKind::MapLoad) || (entry.roster && kind_of(entry.roster) != LedgerKind::PartyRoster)
        || (entry.run && kind_of(entry.run) != LedgerKind::DungeonState))
        __builtin_trap();
    for (auto const& [entity, message] : entry.spawns) {
        if (capture::ledger_class(message.bytes) != LedgerClass { LedgerKind::Spawn, entity })
            __builtin_trap();
    }
    check_order(entry.messages());
}

void observe_raw(EntryLedger& ledger, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    LedgerClass const whole = capture::ledger_class(bytes);
    if (whole != capture::ledger_class(bytes.first(std::min(bytes.size(), capture::LEDGER_CLASS_BYTES))))
        __builtin_trap();
    ledger.keep(whole, at, bytes);
}

// A spawn of an entity below 2^21: length, 41 36, the entity in three varint
// bytes, without allocating.
std::array<std::uint8_t, 6> spawn_bytes(std::uint32_t entity)
{
    return { 0x0A, 0x41, 0x36, static_cast<std::uint8_t>(0x80 | (entity & 0x7F)), static_cast<std::uint8_t>(0x80 | (entity >> 7 & 0x7F)),
        static_cast<std::uint8_t>(entity >> 14 & 0x7F) };
}

// A pending file built from what the ledger keeps now, for the same player.
void read_back(EntryLedger& ledger, std::int64_t local)
{
    EntryLedger::Snapshot snapshot = ledger.snapshot(local, 0, {});
    if (snapshot.action != EntryLedger::SnapshotAction::Write)
        return;
    EntryLedger fresh;
    fresh.set_pending(capture::pending_record(std::move(*snapshot.saved)));
    (void)fresh.read_back(local);
    check_entry(fresh.current());
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ByteReader reader(std::span(data, size));
    EntryLedger ledger;
    std::int64_t now = 0;
    int bulk_steps = 0;
    int read_backs = 0;
    while (auto op = reader.u8()) {
        now += static_cast<std::int64_t>(reader.u8().value_or(0)) - 16;
        std::uint8_t const value = reader.u8().value_or(0);
        switch (*op % 9) {
        case 0: {
            auto bytes = reader.bytes(std::min<std::size_t>(value, reader.remaining()));
            observe_raw(ledger, now, *bytes);
            break;
        }
        case 1:
            observe_raw(ledger, now, test::ledger_map_load(MAPS[value % MAPS.size()], value));
            break;
        case 2:
            observe_raw(ledger, now, test::ledger_roster(value));
            break;
        case 3:
            observe_raw(ledger, now, test::ledger_dungeon_state(value));
            break;
        case 4:
            observe_raw(ledger, now, test::ledger_spawn(value, value));
            break;
        case 5:
            // Many entities at once, to reach the limit; a few such steps per input
            // are enough, and each is a full scan per entity once the limit is reached.
            if (++bulk_steps <= 9) {
                for (std::uint32_t i = 0; i < 512u; ++i)
                    test::observe_ledger(ledger, now + i % 7, spawn_bytes(static_cast<std::uint32_t>(value) << 9 | i));
            }
            break;
        case 6:
            (void)ledger.snapshot(value % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(value), 0, { 1'001 });
            break;
        case 7: {
            combat::EntryMessages const messages = ledger.entry_messages(now);
            check_order(messages.current);
            if (messages.previous)
                check_order(messages.previous->messages);
            break;
        }
        case 8:
            if (++read_backs <= 4)
                read_back(ledger, value);
            break;
        }
        // The whole check copies every message: after each step only the bound.
        if (ledger.current().spawns.size() > LedgerEntry::MAX_SPAWNS)
            __builtin_trap();
    }
    check_entry(ledger.current());
    if (ledger.previous())
        check_entry(*ledger.previous());
    return 0;
}
