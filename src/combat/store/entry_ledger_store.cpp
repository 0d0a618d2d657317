// The combat store's side of the entry ledger: the record read from the file,
// the read-back once the local player is known, the snapshot the file is
// written from and the entry messages that saved fights take along. The
// ledger's mutex and the main lock are taken one after the other, never
// together.

#include "base/clock.h"
#include "combat/store/data_storage.h"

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

void DataStorage::take_entry_ledger_record(EntryLedger::Saved record)
{
    m_ledger.with_lock([&](EntryLedger& ledger) { ledger.set_pending(std::move(record)); });
}

void DataStorage::confirm_entry_ledger()
{
    if (!m_ledger.with_lock([](EntryLedger const& ledger) { return ledger.has_pending(); }))
        return;
    std::optional<std::int64_t> const local = read([](StorageState const& state) { return settled_local(state.identity); });
    if (!local)
        return;
    std::optional<EntryLedger::Saved> const saved = m_ledger.with_lock([&](EntryLedger& ledger) { return ledger.read_back(*local); });
    if (!saved)
        return;
    // A map the game announced since the start is newer than the saved one;
    // nothing is counted as changed, the meter only learns where it is.
    write([&](StorageState& state) {
        ZonesState& zones = state.zones;
        if (zones.current_map_id)
            return;
        zones.current_map_id = saved->map_id;
        if (zones.roster_dungeon_id == 0)
            zones.roster_dungeon_id = saved->roster_dungeon;
        zones.current_dungeon_id = dungeon_of(saved->map_id, zones.roster_dungeon_id, game_tables::overworld_maps());
    });
}

EntryLedger::Snapshot DataStorage::entry_ledger_snapshot()
{
    confirm_entry_ledger();
    auto const context = read([](StorageState const& state) { return std::pair(settled_local(state.identity), state.zones.roster_dungeon_id); });
    return m_ledger.with_lock([&](EntryLedger& ledger) { return ledger.snapshot(context.first, context.second); });
}

bool DataStorage::note_entry_ledger_write(bool written)
{
    return m_ledger.with_lock([&](EntryLedger& ledger) { return ledger.note_write(written); });
}

EntryMessages DataStorage::entry_messages()
{
    confirm_entry_ledger();
    std::int64_t const now = now_ms();
    return m_ledger.with_lock([&](EntryLedger& ledger) { return ledger.entry_messages(now); });
}

}
