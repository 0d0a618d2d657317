#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/store_records.h"
#include "supporters/supporter_roster.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ky::combat {

struct EntitiesState;

// One party member as the roster and join messages give it, keyed by
// character name. The account id is the character key; its top 16 bits are the
// server id.
struct RosterEntry {
    std::int64_t combat_power { 0 };
    std::uint64_t account_id { 0 };
    std::int32_t gear_score { 0 };
    std::int32_t level { 0 };
    std::uint8_t party_slot { 0 };
    std::uint8_t class_index { NO_CLASS };
    std::uint16_t server { 0 }; // 0 = not known
};

// A roster member: the name as the member decoder gives it, and its record.
using RosterMember = std::pair<std::string, RosterEntry>;

// The local player's party: its roster, the former members and when it
// formed. Part of StorageState, reached only under DataStorage's main lock.
struct PartyState {
    static constexpr std::int64_t RECENT_MS = 600'000;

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

    // True when the party was joined less than RECENT_MS before `now`, unless
    // that is blocked.
    bool joined_recently(std::int64_t now) const;
    // True when the entity's nickname is a name of the roster.
    bool has_member(EntitiesState const& entities, EntityId entity) const;
};

}
