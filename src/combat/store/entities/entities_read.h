#pragma once

#include "combat/entity_id.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::combat {

class StoreCore;

// What the spawns and summon records told of entities: membership tests of the
// decoders and the views, each under the read lock. Any thread.
class EntitiesRead {
public:
    explicit EntitiesRead(StoreCore const& core)
        : m_core(core)
    {
    }

    bool is_player_entity(EntityId entity) const;
    bool is_spawned_small_id(EntityId entity) const;
    bool has_mob_code(EntityId entity) const;
    bool is_linked_summon(EntityId entity) const;
    // The NPC code stored for an entity (its spawn's), if any.
    std::optional<std::uint32_t> mob_code_of(EntityId entity) const;
    // The first entity (in the map's order) whose nickname is exactly these bytes.
    std::optional<EntityId> entity_of_name(std::string_view name) const;
    // True when the entity attacked or was hit, or is an owned summon.
    bool is_in_combat_data(EntityId entity) const;

private:
    StoreCore const& m_core;
};

}
