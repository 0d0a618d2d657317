// The combat store's side of the entry ledger: the record read from the file,
// the read-back once the local player is known, the snapshot the file is
// written from and the entry messages that saved fights take along. The
// ledger's mutex and the main lock are taken one after the other, never
// together.

#include "base/clock.h"
#include "combat/store/ledger/ledger_write.h"
#include "combat/store/zones/zones.h"
#include "data_files/game_tables.h"

namespace ky::combat {

namespace {

std::int64_t now_ms() { return static_cast<std::int64_t>(ky::unix_time_ms()); }

// The local player's entity once the game's own records bound it, else none.
std::optional<std::int64_t> settled_local(IdentityState const& identity)
{
    if (!identity.bound_by_record && !identity.bound_by_stats_or_login)
        return std::nullopt;
    return identity.local_entity;
}

}

void LedgerWrite::keep(LedgerClass found, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    if (found.kind == LedgerKind::NotKept)
        return;
    m_core.with_ledger([&](EntryLedger& ledger) { ledger.keep(found, at, bytes); });
}

void LedgerWrite::take_record(EntryLedger::Pending record)
{
    m_core.with_ledger([&](EntryLedger& ledger) { ledger.set_pending(std::move(record)); });
}

void LedgerWrite::confirm()
{
    if (!m_core.with_ledger([](EntryLedger const& ledger) { return ledger.has_pending(); }))
        return;
    std::optional<std::int64_t> const local = m_core.read([](StorageState const& state) { return settled_local(state.identity); });
    if (!local)
        return;
    std::optional<EntryLedger::Saved> const saved = m_core.with_ledger([&](EntryLedger& ledger) { return ledger.read_back(*local); });
    if (!saved)
        return;
    // A map the game announced since the start is newer than the saved one;
    // nothing is counted as changed, the meter only learns where it is.
    m_core.write([&](StorageState& state) {
        ZonesState& zones = state.zones;
        if (zones.current_map_id)
            return;
        zones.current_map_id = saved->map_id;
        if (zones.roster_dungeon_id == 0)
            zones.roster_dungeon_id = saved->roster_dungeon;
        zones.current_dungeon_id = dungeon_of(saved->map_id, zones.roster_dungeon_id, game_tables::overworld_maps());
    });
}

EntryLedger::Snapshot LedgerWrite::snapshot()
{
    confirm();
    auto const context = m_core.read([](StorageState const& state) { return std::pair(settled_local(state.identity), state.zones.roster_dungeon_id); });
    return m_core.with_ledger([&](EntryLedger& ledger) { return ledger.snapshot(context.first, context.second); });
}

bool LedgerWrite::note_write(bool written)
{
    return m_core.with_ledger([&](EntryLedger& ledger) { return ledger.note_write(written); });
}

EntryMessages LedgerWrite::entry_messages()
{
    confirm();
    std::int64_t const now = now_ms();
    return m_core.with_ledger([&](EntryLedger& ledger) { return ledger.entry_messages(now); });
}

}
