#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

struct EntitiesState;

// One row of the plugin feed's life list.
struct LifeRow {
    std::optional<std::string> name;
    EntityId entity { 0 };
    std::uint8_t class_index { NO_CLASS };
};

struct LocalLife {
    std::int32_t life { 0 };
    std::optional<std::int32_t> max;
};

// HP and life values of the entities. Part of StorageState, reached only
// under DataStorage's main lock.
struct HpState {
    HashMap<EntityId, std::int64_t> hp_max;
    HashMap<EntityId, std::int64_t> hp_now;
    // Entities whose hp_max came from their spawn record.
    HashSet<EntityId> hp_max_from_spawn;
    // Seen with HP exactly 1.
    HashSet<EntityId> hp_at_one;
    // Their HP rose again after 1: they count as training targets.
    HashSet<EntityId> hp_restored;
    HashMap<EntityId, std::int32_t> life_values;
    HashMap<EntityId, std::int32_t> life_max;
    HashSet<EntityId> life_assumed;

    // An HP value of the entity; a negative one is ignored. The maximum rises
    // to it. True when the value is the entity's first rise to 2 or more after
    // an HP of 1 and no kill record (`killed`) named it: it joins
    // `hp_restored`. Under DataStorage's write lock.
    bool set_entity_hp(EntityId entity, std::int64_t hp, HashSet<EntityId> const& killed);
    // A maximum from a spawn or HP-update record replaces the maximum, even a
    // larger one; 0 or less is ignored. Under DataStorage's write lock.
    void set_spawn_max_hp(EntityId entity, std::int64_t max);
    // A life maximum: a current life never confirmed by a plain update follows
    // it. Under DataStorage's write lock.
    void set_life_max(EntityId entity, std::int32_t max);

    std::optional<std::int64_t> max_hp_of(EntityId entity) const;
    std::optional<std::int64_t> current_hp_of(EntityId entity) const;
    // The HP maximum, only when it came from the entity's spawn record.
    std::optional<std::int64_t> spawn_max_hp_of(EntityId entity) const;
    // The local player's life and its maximum when known.
    std::optional<LocalLife> life_of(EntityId local) const;
    // Every entity with a life value, with its nickname and class, sorted by
    // id as signed 32-bit numbers.
    std::vector<LifeRow> life_rows(EntitiesState const& entities) const;
};

}
