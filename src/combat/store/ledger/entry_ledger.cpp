#include "combat/store/ledger/entry_ledger.h"

#include "base/hex.h"
#include "combat/store/core/store_records.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::combat {

namespace {

KeptMessage kept(std::int64_t at, std::span<const std::uint8_t> bytes) { return { at, std::vector<std::uint8_t>(bytes.begin(), bytes.end()) }; }

// The spawns oldest first; the same time orders by entity, so that replays and
// files come out the same on every run.
std::vector<std::pair<EntityId, KeptMessage const*>> spawns_by_time(LedgerEntry const& entry)
{
    std::vector<std::pair<EntityId, KeptMessage const*>> spawns;
    spawns.reserve(entry.spawns.size());
    for (auto const& [entity, message] : entry.spawns)
        spawns.emplace_back(entity, &message);
    std::sort(spawns.begin(), spawns.end(), [](auto const& a, auto const& b) {
        return a.second->at != b.second->at ? a.second->at < b.second->at : a.first < b.first;
    });
    return spawns;
}

// Drops the oldest spawns until at most `limit` remain.
void trim_spawns(LedgerEntry& entry, std::size_t limit)
{
    if (entry.spawns.size() <= limit)
        return;
    auto const ordered = spawns_by_time(entry);
    std::vector<EntityId> dropped;
    for (std::size_t i = 0; i + limit < ordered.size(); ++i)
        dropped.push_back(ordered[i].first);
    for (EntityId entity : dropped)
        entry.spawns.erase(entity);
}

EntryLedger::SavedMessage saved_message(KeptMessage const& message) { return { message.at, hex_lower(message.bytes) }; }

std::optional<EntryLedger::SavedMessage> saved_slot(std::optional<KeptMessage> const& slot)
{
    if (!slot)
        return std::nullopt;
    return saved_message(*slot);
}

void restore_slot(std::optional<KeptMessage>& slot, std::optional<BookedMessage> const& booked)
{
    if (slot || !booked)
        return;
    slot = booked->message;
}

}

std::vector<KeptMessage> LedgerEntry::messages() const
{
    std::vector<KeptMessage> result;
    result.reserve(spawns.size() + 3);
    for (auto const* slot : { &map_load, &roster, &run }) {
        if (*slot)
            result.push_back(**slot);
    }
    for (auto const& [entity, message] : spawns_by_time(*this))
        result.push_back(*message);
    std::stable_sort(result.begin(), result.end(), [](KeptMessage const& a, KeptMessage const& b) { return a.at < b.at; });
    return result;
}

void EntryLedger::keep(LedgerClass found, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    switch (found.kind) {
    case LedgerKind::NotKept:
        return;
    case LedgerKind::PartyRoster:
        m_current.roster = kept(at, bytes);
        break;
    case LedgerKind::DungeonState:
        m_current.run = kept(at, bytes);
        break;
    case LedgerKind::Spawn:
        keep_spawn(found.id, at, bytes);
        break;
    case LedgerKind::MapLoad:
        keep_map_load(found.id, at, bytes);
        break;
    }
    m_changed = true;
}

void EntryLedger::keep_spawn(EntityId entity, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    auto& spawns = m_current.spawns;
    if (auto known = spawns.find(entity); known != spawns.end()) {
        known->second.at = at;
        known->second.bytes.assign(bytes.begin(), bytes.end());
        return;
    }
    if (spawns.size() >= LedgerEntry::MAX_SPAWNS) {
        // The scan runs only when the entry is full and a new entity arrives.
        auto oldest = std::min_element(spawns.begin(), spawns.end(), [](auto const& a, auto const& b) { return a.second.at < b.second.at; });
        spawns.erase(oldest);
    }
    spawns.emplace(entity, kept(at, bytes));
}

void EntryLedger::keep_map_load(std::uint32_t map, std::int64_t at, std::span<const std::uint8_t> bytes)
{
    // The bytes of the map load that falls out of the ledger hold the new
    // one, so that a run of map loads does not allocate for each.
    std::vector<std::uint8_t> buffer;
    if (m_current_map != map) {
        LedgerEntry next;
        // A roster older than the entry's own map load belongs to that entry
        // only; one of the same millisecond or later, or any roster while no
        // map load was kept, goes along into the new entry.
        auto const& roster = m_current.roster;
        if (roster && !(m_current.map_load && roster->at < m_current.map_load->at))
            next.roster = roster;
        if (m_current.map_load || !m_current.spawns.empty()) {
            if (m_previous && m_previous->map_load)
                buffer = std::move(m_previous->map_load->bytes);
            m_previous = std::move(m_current);
            m_previous_switched_ms = at;
        }
        m_current = std::move(next);
    } else {
        m_current.spawns.clear();
        buffer = std::move(m_current.map_load->bytes);
    }
    buffer.assign(bytes.begin(), bytes.end());
    m_current.map_load = KeptMessage { at, std::move(buffer) };
    m_current_map = map;
    // A file that was not read back yet describes an entry the player has left.
    m_pending.reset();
}

EntryLedger::Snapshot EntryLedger::snapshot(std::optional<std::int64_t> local, std::int32_t roster_dungeon, game_tables::CodeSet const& overworld)
{
    if (m_pending)
        return {};
    if (!m_changed && local == m_last_local)
        return {};
    m_changed = false;
    m_last_local = local;

    std::optional<std::uint32_t> const map = m_current_map;
    if (!map || !local || overworld.contains(static_cast<std::int32_t>(*map)))
        return { SnapshotAction::Remove, std::nullopt };

    Saved saved;
    saved.local_id = *local;
    saved.map_id = static_cast<std::int32_t>(*map);
    saved.roster_dungeon = roster_dungeon;
    saved.map_load = saved_message(*m_current.map_load);
    saved.roster = saved_slot(m_current.roster);
    saved.run = saved_slot(m_current.run);
    for (auto const& [entity, message] : spawns_by_time(m_current))
        saved.spawns.push_back(saved_message(*message));
    return { SnapshotAction::Write, std::move(saved) };
}

void EntryLedger::set_pending(Pending pending) { m_pending = std::move(pending); }

std::optional<EntryLedger::Saved> EntryLedger::read_back(std::int64_t local)
{
    std::optional<Pending> pending = std::exchange(m_pending, std::nullopt);
    if (!pending)
        return std::nullopt;
    Saved& saved = pending->saved;
    if (saved.local_id != local) {
        KY_INFO("entry ledger: read back for entity {}, you are {}: dropped", saved.local_id, local);
        return std::nullopt;
    }
    if (!m_current.map_load && pending->map_load)
        m_current_map = pending->map_load->found.id;
    restore_slot(m_current.map_load, pending->map_load);
    restore_slot(m_current.roster, pending->roster);
    restore_slot(m_current.run, pending->run);
    // A spawn seen live since the start is newer than the saved one.
    for (BookedMessage& spawn : pending->spawns)
        m_current.spawns.try_emplace(spawn.found.id, std::move(spawn.message));
    trim_spawns(m_current, LedgerEntry::MAX_SPAWNS);
    m_changed = true;
    KY_INFO("entry ledger: read back for map {} confirmed ({} spawns)", saved.map_id, m_current.spawns.size());
    return std::move(saved);
}

EntryMessages EntryLedger::entry_messages(std::int64_t now)
{
    if (m_previous && saturating_sub(now, m_previous_switched_ms) > PREVIOUS_KEPT_MS)
        m_previous.reset();
    EntryMessages result;
    result.current = m_current.messages();
    if (m_previous)
        result.previous = PreviousEntry { m_previous_switched_ms, m_previous->messages() };
    return result;
}

bool EntryLedger::note_write(bool written)
{
    if (written) {
        m_write_failing = false;
        return false;
    }
    m_changed = true;
    return !std::exchange(m_write_failing, true);
}

}
