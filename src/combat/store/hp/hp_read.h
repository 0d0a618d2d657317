#pragma once

#include "combat/entity_id.h"
#include "combat/store/hp/hp.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::combat {

class StoreCore;

// HP and life values of entities. Any thread.
class HpRead {
public:
    explicit HpRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The HP maximum of an entity, only when it came from the entity's spawn record.
    std::optional<std::int64_t> spawn_max_hp_of(EntityId entity) const;
    std::optional<std::int64_t> max_hp_of(EntityId entity) const;
    std::optional<std::int64_t> current_hp_of(EntityId entity) const;
    // Whether the entity's HP rose again after 1 (a training target).
    bool is_hp_restored(EntityId entity) const;
    // The local player's life and its maximum; none without a local player or
    // a life value.
    std::optional<LocalLife> local_life() const;
    // Every entity with a life value, with its nickname and class, sorted by id
    // as signed 32-bit numbers.
    std::vector<LifeRow> life_rows() const;

private:
    StoreCore const& m_core;
};

}
