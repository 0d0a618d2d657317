/*
 * Gathers what a save needs from the store besides the fights. Every part is copied out while its
 * lock is held, and the locks are taken one after another, never nested.
 */
#include "combat/store/core/save_context.h"

#include "combat/store/core/data_storage.h"
#include "combat/store/ledger/ledger_write.h"

#include <utility>
#include <vector>

namespace ky::combat {

PlayerKeys combat_snapshot(DataStorage const& store)
{
    auto const roster = store.read([](StorageState const& state) {
        std::vector<std::pair<std::string, std::uint64_t>> keys;
        keys.reserve(state.party.roster.size());
        for (auto const& [name, entry] : state.party.roster)
            keys.emplace_back(name, entry.account_id);
        return keys;
    });
    PlayerKeys keys(roster.begin(), roster.end());
    auto const nicknames = store.read([](StorageState const& state) {
        std::vector<std::string> names;
        names.reserve(state.entities.nicknames.size());
        for (auto const& [entity, name] : state.entities.nicknames)
            names.push_back(name);
        return names;
    });
    // try_emplace leaves a name from the roster alone, so the zero cannot replace a real key:
    // roster A with 7 and nicknames A and B give A 7, B 0.
    for (auto const& name : nicknames)
        keys.try_emplace(name, 0);
    return keys;
}

SaveContext DataStorage::snapshot_for_save()
{
    SaveContext context;
    context.player_keys = combat_snapshot(*this);
    context.local_entity = read([](StorageState const& state) { return state.identity.local_entity; });
    context.local_name = read([](StorageState const& state) { return state.identity.local_name; });
    // The vector is built inside the call because the tracker may be read only while its mutex is
    // held.
    context.stat_messages = m_core.with_buffs([](BuffTracker const& tracker) {
        auto const& messages = tracker.raw_stat_messages();
        return std::vector<BuffTracker::RawStatMessage>(messages.begin(), messages.end());
    });
    // One call fetches both, so the current messages and the previous entry belong together.
    EntryMessages entry = ledger().entry_messages();
    context.entry_messages = std::move(entry.current);
    context.previous_entry = std::move(entry.previous);
    return context;
}

}
