#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ky::combat {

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

// A combat power held back for a record that has not come yet is dropped once it
// is older than this.
inline constexpr std::int64_t HELD_POWER_AGE_MS = 15'000;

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

// What the sheets, the plugin feed and the commands read about the local
// player; class 255 and server 0 mean unknown.
struct LocalIdentity {
    std::optional<std::int64_t> combat_power;
    std::optional<std::string> name;
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> gear_score;
    std::uint16_t server { 0 };
    std::uint8_t class_index { NO_CLASS }; // "class"

    bool operator==(LocalIdentity const&) const = default;
};

// The local player's combat power when one is known (above 0), and its gear
// score from its own records (0 when none came).
struct LocalProfile {
    bool known { false };
    std::int64_t combat_power { 0 };
    std::int32_t gear_score { 0 };
};

// Who the local player is, its name and server, its own records and the state
// that binds it to an entity. Part of StorageState, reached only under
// DataStorage's main lock.
struct IdentityState {
    std::optional<std::int64_t> local_entity;
    std::optional<std::string> local_name;
    bool local_name_dropped { false };
    std::uint16_t own_server { 0 }; // 0 = none yet
    std::optional<std::string> own_server_name;
    // Character name to server id.
    HashMap<std::string, std::uint16_t> servers;
    HashSet<std::string> confirmed_server_names;
    std::uint64_t names_generation { 0 };
    SelfRecord self_record;
    GearScoreRecord gear_score_record;
    CombatPowerRecord combat_power_record;
    std::optional<HeldCombatPower> held_combat_power;
    std::optional<std::uint64_t> login_character_key;
    std::optional<std::int64_t> login_started_ms;
    // The binding state of the local player.
    HashMap<std::string, LootName> loot_names;
    HashSet<EntityId> party_scope_seen;
    HashMap<EntityId, std::uint32_t> party_scope_counts;
    std::optional<OwnStatsCandidate> own_stats_candidate;
    bool bound_by_inference { false };
    bool bound_by_stats_or_login { false };
    bool bound_from_loot { false };
    bool bound_by_record { false };

    // The local player's entity when it is set and fits in i32; otherwise there is
    // no local player for any comparison with an entity.
    std::optional<EntityId> local_player() const;
    // The held power once it is more than 15 s old, else the combat power record
    // when it names the local player (names trimmed); none at 0 or below.
    std::optional<std::int64_t> local_combat_power(std::int64_t now) const;
    // The server of a character name (trimmed); 0 = not known.
    std::uint16_t server_of_name(std::string_view name) const;
};

}
