#include "base/clock.h"
#include "base/saturate.h"
#include "combat/store/core/store_core.h"
#include "combat/store/zones/zones_write.h"
#include "data_files/game_tables.h"
#include "logging/log.h"

namespace ky::combat {

namespace {

// A zone change clears only once hits have stopped for this long, so a loading
// screen in the middle of a fight does not cut it in two.
constexpr std::int64_t HITS_QUIET_MS = 1'500;
// At most one zone reset in this time: the game sends several zone messages
// for one move.
constexpr std::int64_t ZONE_RESET_GAP_MS = 4'000;

}

PageGenerations ZonesRead::page_generations() const
{
    return m_core.read([](StorageState const& state) {
        return PageGenerations { state.party.party_generation, state.zones.map_generation, state.zones.dungeon_map_generation };
    });
}

void ZonesWrite::set_server_address(std::array<std::uint8_t, 4> address)
{
    m_core.write([&](StorageState& state) { state.zones.server_address = address; });
}

void ZonesWrite::set_map(std::int32_t map)
{
    std::int64_t const now = event_time_ms();
    game_tables::CodeSet const& overworld = game_tables::overworld_maps();
    std::optional<DungeonChange> change = m_core.write([&](StorageState& state) {
        state.identity.party_scope_counts.clear();
        m_core.with_kda_log([&](KdaTracker& kda) { kda.zone_changed(map, now); });
        return state.zones.load_map(map, overworld);
    });
    if (change)
        KY_DEBUG("Map {}: dungeon {} -> {}", map, change->from, change->to);
}

void ZonesWrite::zone_reset()
{
    std::int64_t const now = event_time_ms();
    // Both start at i64::MIN; the differences saturate, so the start values pass.
    if (saturating_sub(now, m_core.last_hit_ms()) < HITS_QUIET_MS)
        return;
    if (saturating_sub(now, m_core.last_zone_reset_ms()) < ZONE_RESET_GAP_MS)
        return;
    if (m_core.read([](StorageState const& state) { return state.targets.records.empty(); }))
        return;
    m_core.note_zone_reset(now);
    m_core.notify_reset_listener();
    clear_combat_data();
    m_core.count_store_reset();
    KY_INFO("Zone change detected — combat data reset (identity preserved)");
}

void ZonesWrite::set_dungeon_state(DungeonState run)
{
    ZonesState::RunStateChange change = m_core.write([&](StorageState& state) { return state.zones.apply_run_state(run); });
    if (change.new_state)
        KY_INFO("Dungeon state: {} state {} at {} (deadline {})", run.dungeon_id, run.state, run.at, run.deadline);
    if (change.dungeon_from_run)
        KY_INFO("Dungeon {} from its run state (no map load seen)", run.dungeon_id);
}

void ZonesWrite::clear_combat_data()
{
    // The stagger mutex is let go before the main lock is taken.
    m_core.with_stagger([](StaggerTracker& tracker) { tracker.clear_pending(); });
    m_core.write([](StorageState& state) {
        state.targets.clear_fight();
        state.hp.hp_max.clear();
        state.hp.hp_now.clear();
        state.hp.hp_at_one.clear();
        state.hp.hp_restored.clear();
        // Each clearing is a combat reset the meter rebuilds for.
        state.targets.combat_resets += 1;
    });
    m_core.count_change();
}

void ZonesWrite::clear_fight_data()
{
    m_core.with_stagger([](StaggerTracker& tracker) { tracker.clear_pending(); });
    // Unlike the zone change's clearing it also forgets classes, the player set
    // and the tags, and keeps the training targets found by their HP.
    m_core.write([](StorageState& state) {
        state.targets.clear_fight();
        state.entities.classes.clear();
        state.entities.player_entities.clear();
        state.entities.entity_tags.clear();
        state.hp.hp_max.clear();
        state.hp.hp_now.clear();
        state.hp.hp_at_one.clear();
    });
    m_core.count_change();
}

void ZonesWrite::restart_selection()
{
    m_core.write([](StorageState& state) {
        state.party.party_recent_blocked = true;
        state.targets.combat_resets += 1;
        state.identity.names_generation += 1;
    });
}

}
