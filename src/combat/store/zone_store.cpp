#include "base/clock.h"
#include "base/text.h"
#include "combat/store/data_storage.h"
#include "data_files/game_tables.h"
#include "logging/log.h"

#include <cassert>
#include <exception>

namespace ky::combat {

namespace {

std::int64_t now_ms() { return static_cast<std::int64_t>(ky::unix_time_ms()); }

// A zone change clears only once hits have stopped for this long, so a loading
// screen in the middle of a fight does not cut it in two.
constexpr std::int64_t HITS_QUIET_MS = 1'500;
// At most one zone reset in this time: the game sends several zone messages
// for one move.
constexpr std::int64_t ZONE_RESET_GAP_MS = 4'000;

// The names a combat reset forgets: every nickname but those of registered
// players and the local player's own (when it is the local name), and the
// names waiting for a first hit. Names given by hand come back.
void forget_names(EntitiesState& entities, IdentityState& identity)
{
    std::optional<EntityId> const local = identity.local_player();
    auto keeps = [&](EntityId entity, std::string const& nickname) {
        if (entities.registered_players.contains(entity))
            return true;
        return local && entity == *local && identity.local_name
            && trim_whitespace(nickname) == trim_whitespace(*identity.local_name);
    };
    for (auto it = entities.nicknames.begin(); it != entities.nicknames.end();) {
        if (keeps(it->first, it->second))
            ++it;
        else
            it = entities.nicknames.erase(it);
    }
    entities.pending_names.clear();
    for (auto const& [entity, name] : entities.hand_names)
        entities.nicknames.insert_or_assign(entity, name);
    identity.names_generation += 1;
}

// The party ended: its members become former members and its marks go.
void end_party(PartyState& party, std::int64_t now)
{
    for (auto& [name, entry] : party.roster)
        party.former_roster.insert_or_assign(name, entry);
    party.roster = {};
    party.roster_joiners.clear();
    party.party_generation += 1;
    party.party_cleared_ms = now;
    party.own_party_id.reset();
    party.local_in_roster = false;
}

}

void DataStorage::set_map(std::int32_t map)
{
    std::int64_t const now = now_ms();
    game_tables::CodeSet const& overworld = game_tables::overworld_maps();
    std::optional<DungeonChange> change = write([&](StorageState& state) {
        state.identity.party_scope_counts.clear();
        m_kda_log.with_lock([&](KdaTracker& kda) { kda.zone_changed(map, now); });
        return state.zones.load_map(map, overworld);
    });
    if (change)
        KY_DEBUG("Map {}: dungeon {} -> {}", map, change->from, change->to);
}

void DataStorage::zone_reset()
{
    std::int64_t const now = now_ms();
    // Both start at i64::MIN; the differences saturate, so the start values pass.
    if (saturating_sub(now, m_last_hit_ms.load(std::memory_order_acquire)) < HITS_QUIET_MS)
        return;
    if (saturating_sub(now, m_last_zone_reset_ms.load(std::memory_order_acquire)) < ZONE_RESET_GAP_MS)
        return;
    if (read([](StorageState const& state) { return state.targets.records.empty(); }))
        return;
    m_last_zone_reset_ms.store(now, std::memory_order_release);
    notify_reset_listener();
    clear_combat_data();
    count_store_reset();
    KY_INFO("Zone change detected — combat data reset (identity preserved)");
}

void DataStorage::set_dungeon_state(DungeonState run)
{
    ZonesState::RunStateChange change = write([&](StorageState& state) { return state.zones.apply_run_state(run); });
    if (change.new_state)
        KY_INFO("Dungeon state: {} state {} at {} (deadline {})", run.dungeon_id, run.state, run.at, run.deadline);
    if (change.dungeon_from_run)
        KY_INFO("Dungeon {} from its run state (no map load seen)", run.dungeon_id);
}

void DataStorage::clear_party()
{
    notify_reset_listener();
    std::int64_t const now = now_ms();
    game_tables::CodeSet const& overworld = game_tables::overworld_maps();
    write([&](StorageState& state) {
        end_party(state.party, now);
        state.zones.forget_roster_dungeon(overworld);
    });
    clear_combat_data();
    count_store_reset();
}

void DataStorage::reset_combat()
{
    write([](StorageState& state) { forget_names(state.entities, state.identity); });
}

void DataStorage::notify_reset_listener()
{
    // The listener takes the calculator's mutex and then the store's locks, so
    // calling it under any store lock could deadlock.
    assert(store_locks::held() == 0);
    std::shared_ptr<std::function<void()>> listener;
    {
        std::shared_lock lock(m_reset_listener_lock);
        listener = m_reset_listener;
    }
    if (!listener || !*listener)
        return;
    // The listener runs on the clearing thread (the capture dispatcher's); a
    // fault in it must not stop the clearing that follows.
    try {
        (*listener)();
    } catch (std::exception const& error) {
        KY_ERROR("reset listener failed: {}", error.what());
    } catch (...) {
        KY_ERROR("reset listener failed");
    }
}

void DataStorage::clear_combat_data()
{
    // The stagger mutex is let go before the main lock is taken.
    m_stagger.with_lock([](StaggerTracker& tracker) { tracker.clear_pending(); });
    write([](StorageState& state) {
        state.targets.clear_fight();
        state.hp.hp_max.clear();
        state.hp.hp_now.clear();
        state.hp.hp_at_one.clear();
        state.hp.hp_restored.clear();
        // Each clearing is a combat reset the meter rebuilds for.
        state.targets.combat_resets += 1;
    });
    count_change();
}

void DataStorage::clear_fight_data()
{
    m_stagger.with_lock([](StaggerTracker& tracker) { tracker.clear_pending(); });
    // Unlike the zone change's clearing it also forgets classes, the player set
    // and the tags, and keeps the training targets found by their HP.
    write([](StorageState& state) {
        state.targets.clear_fight();
        state.entities.classes.clear();
        state.entities.player_entities.clear();
        state.entities.entity_tags.clear();
        state.hp.hp_max.clear();
        state.hp.hp_now.clear();
        state.hp.hp_at_one.clear();
    });
    count_change();
}

}
