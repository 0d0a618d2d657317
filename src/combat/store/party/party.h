#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"
#include "supporters/supporter_roster.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

struct EntitiesState;
struct StorageState;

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

    bool operator==(RosterEntry const&) const = default;
};

// A roster member: the name as the member decoder gives it, and its record.
using RosterMember = std::pair<std::string, RosterEntry>;

// What the fight views know of a party member, present or former.
struct PartyProfile {
    std::int64_t combat_power { 0 };
    std::int64_t database_id { 0 }; // the character key
    std::int32_t level { 0 };
    std::int32_t gear_score { 0 };
    std::uint16_t server { 0 };

    bool operator==(PartyProfile const&) const = default;
};

// The local player's party: its roster, the former members and when it
// formed. Part of StorageState, reached only under DataStorage's main lock.
struct PartyState {
    static constexpr std::int64_t RECENT_MS = 600'000;

    HashMap<std::string, RosterEntry> roster;
    HashMap<std::string, RosterEntry> former_roster;
    HashSet<std::string> roster_joiners;
    std::optional<std::uint32_t> own_party_id;
    // Both Unix ms. A party never cleared passes the party left message's
    // guard, whatever the clock says.
    std::int64_t party_joined_ms { 0 };
    std::int64_t party_cleared_ms { std::numeric_limits<std::int64_t>::min() };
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

// The party's rules over StorageState. Each runs under DataStorage's main
// lock, held by its caller (the write lock for those that change something);
// none takes a lock or calls a public method of DataStorage. `now` is the event
// clock's Unix ms. Names are compared as stored, or trimmed of Unicode white
// space where a rule says so.

// True when the roster is another party's: the local name is known, the
// roster is complete and carries another party id than the local player's
// last one, and no member is the local player.
bool roster_of_other_party(StorageState const& state, std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete);

// A dungeon a roster announced (above 0): it becomes the roster dungeon, and
// the current dungeon follows it when the current map is that dungeon.
void note_roster_dungeon(StorageState& state, std::int32_t dungeon);

enum class RosterOutcome {
    Ignored,
    Applied,
    // The party ended: nothing of the roster was stored but the local
    // player's party id; the caller clears the party once the lock is released.
    PartyEnded,
};

// One roster record. A complete roster replaces the membership (keeping the
// joiners it does not know yet when it matches the last complete roster) and
// an incomplete one adds to it; the members are consumed.
RosterOutcome apply_roster(StorageState& state, std::uint32_t party_id, std::vector<RosterMember>& members, bool complete, std::int64_t now);

// One party join: the member takes its slot from whoever held it. Ignored
// (false) while no roster named the local player.
bool apply_join(StorageState& state, std::string name, RosterEntry member, std::int64_t now);

enum class PartyLeftAction {
    // Less than 10 s after the party was last cleared.
    Ignore,
    Clear,
    // No party and nobody else on the meter.
    NothingToClear,
};

PartyLeftAction party_left_action(StorageState const& state, std::int64_t now);

// The present and former members' profiles by name; a present member's
// replaces a former one of the same name.
// The members of a fight: the former roster, extended with the current one (a
// current entry replaces a former one of the same name), so a player who left
// during the fight keeps a class.
HashMap<std::string, RosterEntry> fight_roster_of(PartyState const& party);
// The fight roster's profiles by name.
HashMap<std::string, PartyProfile> party_profiles_of(PartyState const& party);

}
