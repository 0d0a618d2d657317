#pragma once

#include "combat/entity_id.h"
#include "combat/store/identity/identity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::combat {

class StoreCore;

// The local player as the game's records and the user bound it. Any thread.
class IdentityRead {
public:
    explicit IdentityRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // Combat power, name, level, gear score, server and class of the local
    // player. The server is looked up first, under its own read locks.
    LocalIdentity local_identity() const;
    // The local player's combat power: the held power once it is more than
    // 15 s old, else the combat power record that names the local player; none
    // at 0 or below.
    std::optional<std::int64_t> local_combat_power() const;
    // As local_combat_power, with `known` false for none.
    LocalProfile local_profile() const;
    // The local entity as the user or the game bound it; ids keep all 64 bits.
    std::optional<std::int64_t> local_entity() const;
    // The local entity when it is an entity id (0 to 2^31 - 1), else none.
    std::optional<EntityId> local_player() const;
    // The character key of the last login record; none before one.
    std::optional<std::uint64_t> login_character_key() const;
    std::optional<std::string> local_name() const;
    // True when own-stats, login or party-scope records bound the local entity.
    bool local_bound_by_inference() const;
    // True when a self record (not loot records) bound the local entity.
    bool local_bound_by_self_record() const;
    // Whether binding another entity by hand is allowed: forced, not bound by a
    // self record, or the entity is the bound one already.
    bool local_binding_allows(std::int64_t entity, bool force) const;
    // True when the game bound the local player to a new entity and dropped its
    // name; a name the user sets by hand clears it.
    bool local_name_dropped() const;

private:
    StoreCore const& m_core;
};

}
