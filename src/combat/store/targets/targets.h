#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"
#include "combat/store/recording/damage_event.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {

struct EntitiesState;

// What the meter needs of one attacker on one target: its sums, without the
// skill entries and their hit lists, so that a copy of every target stays cheap
// enough to take under the read lock on every update.
struct ActorTotals {
    EntityId actor { 0 };
    std::int64_t total { 0 };
    std::int64_t received_total { 0 };
    std::int64_t last_ms { 0 };
    std::uint8_t class_index { NO_CLASS };
};

// The sums of one target record (see TargetRecord).
struct TargetTotals {
    EntityId target { 0 };
    std::int64_t total { 0 };
    std::int64_t first_ms { 0 };
    std::int64_t last_ms { 0 };
    std::vector<ActorTotals> actors; // in the record's map order
};

using TargetTotalsMap = HashMap<EntityId, TargetTotals>;

// The combat records of the current fight: who hit whom with what, the heals,
// and the ticks parked on training dummies. Part of StorageState, reached only
// under DataStorage's main lock (the write lock for every change).
struct TargetsState {
    // One record per entity that was hit.
    HashMap<EntityId, TargetRecord> records;
    // Heals, and the amounts of events between two players.
    HashMap<EntityId, HealRecord> heals;
    // (target, attacker) -> damage-over-time ticks on a training dummy, parked
    // until the attacker's next direct hit on it. Each list keeps at most
    // PARKED_TICK_LIMIT ticks, the newest.
    static constexpr std::size_t PARKED_TICK_LIMIT = 256;
    HashMap<std::pair<EntityId, EntityId>, std::vector<DamageEvent>> dummy_dot_buffer;
    HashSet<EntityId> player_hit_targets;
    // Entities a kill record named as victims.
    HashSet<EntityId> killed;
    bool boss_encounter { false };
    // Counts applied hits; every 64th runs the roster inference.
    std::uint32_t roster_infer_counter { 0 };
    // Counts every combat reset (a zone change's or a party's clearing, the
    // user's reset) and every applied party join; the meter rebuilds when it moves.
    std::uint64_t combat_resets { 0 };

    // Per-hit bookkeeping of one target, attacker and skill: restarts the
    // record after an idle gap of more than 30 s, then adds the hit.
    void update_target(DamageEvent const& event);
    // Where a player's side figures are booked: its entry on the hinted target,
    // else its most recently active entry anywhere (ties: the lowest target id,
    // signed); null when it has none.
    ActorEntry* select_actor_entry(EntityId player, std::optional<EntityId> hint);
    // Books one heal (or one event between players) under its healer and skill.
    void add_heal(EntityId healer, SkillKey key, std::int64_t at, std::int64_t amount);
    // Folds the heals of `from` into those of `to`.
    void move_heal_record(EntityId from, EntityId to);
    // Counts a hit without damage (kind 0 a miss, 1 a resist) on the attacker's
    // entry; false when the attacker has no entry on the target.
    bool count_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind);
    // Parks a tick on a training dummy (true), or applies the parked ticks of a
    // direct hit's (target, attacker) pair that are at most max_age_ms old (false).
    bool park_dummy_tick(DamageEvent const& event, std::int64_t max_age_ms);
    // Empties the records of the trash fought before a boss.
    void clear_trash();
    // Empties the per-fight records and their companion sets, the part both
    // clearings share (the zone change's and the user's reset); the combat
    // reset count stays.
    void clear_fight();
    // The sums of every target and attacker, without skills.
    TargetTotalsMap totals() const;
    // A deep copy of one record; without the hit-time lists unless asked.
    std::optional<TargetRecord> copy_record(EntityId target, bool with_hit_times) const;
    // True when the entity hit or was hit.
    bool has_entity(EntityId entity) const;
};

// Drops the actor entries of players on players: those are heals, not damage.
// A record left without actors goes.
void purge_player_rows(TargetsState& targets, EntitiesState const& entities);

}
