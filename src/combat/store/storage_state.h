#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/damage_event.h"
#include "combat/store/store_records.h"
#include "supporters/supporter_roster.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

// One death of an entity, kept in the store's death ring.
struct DeathRecord {
    EntityId entity { 0 };
    std::int64_t at { 0 };
    std::optional<std::int64_t> revived_ms;
};

// What the local player's own records said (self, gear score, combat power).
struct SelfRecord {
    std::optional<std::string> name;
    std::uint8_t class_index { NO_CLASS }; // "class"
    std::optional<std::int32_t> level;
};

struct GearScoreRecord {
    std::optional<std::string> name;
    std::int32_t value { 0 };
};

struct CombatPowerRecord {
    std::optional<std::string> name;
    std::int64_t value { 0 };
};

struct HeldCombatPower {
    std::int64_t power { 0 };
    std::int64_t at { 0 };
};

// A character name seen on loot records: the entity last given for it and the
// sources of those records.
struct LootName {
    std::int32_t looter { 0 };
    HashSet<EntityId> sources;
};

struct OwnStatsCandidate {
    EntityId entity { 0 };
    std::uint32_t count { 0 };
};

// One party member as the roster messages give it, keyed by character name.
// TODO: filled by the roster decoders once those messages are decoded.
struct RosterEntry {
    std::int64_t combat_power { 0 };
    std::uint64_t account_id { 0 };
    std::int32_t gear_score { 0 };
    std::uint8_t party_slot { 0 };
    std::uint8_t class_index { NO_CLASS };
    std::uint16_t server { 0 }; // 0 = not known
};

// The bulk of the combat store, reached only under DataStorage's main lock.
// The operations here run with that lock held by their caller (the write lock
// for every one that changes something).
struct StorageState {
    // Combat records.
    HashMap<EntityId, TargetRecord> targets;
    HashMap<EntityId, HealRecord> heals;
    // (target, attacker) -> damage-over-time ticks on a training dummy, parked
    // until the attacker's next direct hit on it. Each list keeps at most
    // PARKED_TICK_LIMIT ticks, the newest.
    static constexpr std::size_t PARKED_TICK_LIMIT = 256;
    HashMap<std::pair<EntityId, EntityId>, std::vector<DamageEvent>> dummy_dot_buffer;
    HashSet<EntityId> player_hit_targets;
    HashSet<EntityId> killed;
    bool boss_encounter { false };
    std::uint32_t roster_infer_counter { 0 };
    EntityId current_target { 0 };

    // Entities.
    HashMap<EntityId, std::uint8_t> classes;
    HashMap<EntityId, std::string> nicknames;
    HashMap<EntityId, std::string> pending_names;
    HashMap<EntityId, std::string> hand_names;
    HashMap<EntityId, EntityId> owners;
    HashSet<EntityId> linked_summons;
    HashSet<EntityId> summon_entities;
    HashMap<EntityId, std::uint32_t> mob_codes;
    HashSet<EntityId> player_entities;
    HashSet<EntityId> registered_players;
    HashSet<EntityId> spawned_small_ids;
    HashSet<EntityId> ended_summons;
    HashSet<EntityId> bosses;
    HashSet<EntityId> dummies;
    HashMap<EntityId, std::vector<std::int32_t>> entity_tags;

    // HP and life.
    HashMap<EntityId, std::int64_t> hp_max;
    HashMap<EntityId, std::int64_t> hp_now;
    HashSet<EntityId> hp_max_from_spawn;
    HashSet<EntityId> hp_at_one;
    HashSet<EntityId> hp_restored;
    HashMap<EntityId, std::int32_t> life_values;
    HashMap<EntityId, std::int32_t> life_max;
    HashSet<EntityId> life_assumed;
    std::deque<DeathRecord> deaths; // at most 2,000

    // Local identity and names.
    std::optional<std::int64_t> local_entity;
    std::optional<std::string> local_name;
    bool local_name_dropped { false };
    std::uint16_t own_server { 0 };
    std::optional<std::string> own_server_name;
    HashMap<std::string, std::uint16_t> servers;
    HashSet<std::string> confirmed_server_names;
    std::uint64_t names_generation { 0 };
    SelfRecord self_record;
    GearScoreRecord gear_score_record;
    CombatPowerRecord combat_power_record;
    std::optional<HeldCombatPower> held_combat_power;
    std::optional<std::uint64_t> login_character_key;
    std::int64_t login_started_ms { 0 };
    // The binding state of the local player.
    HashMap<std::string, LootName> loot_names;
    HashSet<EntityId> party_scope_seen;
    HashMap<EntityId, std::uint32_t> party_scope_counts;
    std::optional<OwnStatsCandidate> own_stats_candidate;
    bool bound_by_inference { false };
    bool bound_by_stats_or_login { false };
    bool bound_from_loot { false };
    bool bound_by_record { false };

    // Party.
    HashMap<std::string, RosterEntry> roster;
    HashMap<std::string, RosterEntry> former_roster;
    HashSet<std::string> roster_joiners;
    std::optional<std::uint32_t> own_party_id;
    std::int64_t party_joined_ms { 0 };
    std::int64_t party_cleared_ms { 0 };
    std::uint64_t party_generation { 0 };
    bool party_recent_blocked { false };
    bool local_in_roster { false };
    // Shared with the meter, which marks supporters in its rows; never null.
    std::shared_ptr<supporters::SupporterRoster const> supporters { std::make_shared<supporters::SupporterRoster const>() };
    // Names of players known to use this meter.
    HashSet<std::string> meter_users;
    // Counts every combat reset and party join; the meter rebuilds when it moves.
    // TODO: raised by the zone reset and party join once those are built.
    std::uint64_t combat_resets { 0 };
    // Counters the pages compare to notice a new zone and a new instance.
    // TODO: raised by the zone and instance changes once those are built.
    std::uint64_t zone_generation { 0 };
    std::uint64_t instance_generation { 0 };

    // Map and dungeon.
    std::optional<std::int32_t> current_map_id;
    std::int32_t current_dungeon_id { 0 };
    std::int32_t roster_dungeon_id { 0 };
    std::uint64_t map_generation { 0 };
    std::uint64_t dungeon_map_generation { 0 };
    std::optional<std::array<std::uint8_t, 4>> server_address;
    // TODO: the dungeon run state, the progress values and the lists read by
    // plugins and pages, once their messages are decoded.

    // Training dummies.
    std::optional<std::int64_t> train_attempt_start;
    std::optional<std::int64_t> train_last_hit;
    std::int64_t train_time_limit_ms { 0 };
    std::int64_t train_auto_reset_ms { 0 };
    bool train_mode { false };
    bool train_limit_reached { false };

    // The local player's entity when it is set and fits in i32; otherwise there is
    // no local player for any comparison with an entity.
    std::optional<EntityId> local_player() const;

    // Per-hit bookkeeping of one target, attacker and skill.
    void update_target(DamageEvent const& event);
    // Where a player's side figures are booked: its entry on the hinted target,
    // else its most recently active entry anywhere.
    ActorEntry* select_actor_entry(EntityId player, std::optional<EntityId> hint);
    // Links a summon to its owner; false for self links, loops, non-positive ids
    // and links that already exist.
    bool bind_owner(EntityId summon, EntityId owner);
    // Removes an id's summon marks and moves its figures to its previous owner's root.
    void fold_summon_into_owner(EntityId entity);
    // Drops the actor entries of players on players: those are heals, not damage.
    void purge_player_rows();
    void move_heal_record(EntityId from, EntityId to);
    // Drops the records of the training dummies, so a new training run starts empty.
    void reset_train_rows();

    EntityId root(EntityId entity) const;
};

}
