#pragma once

#include "combat/entity_id.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ky::combat {

// One death of an entity, kept in the store's death ring.
struct DeathRecord {
    EntityId entity { 0 };
    std::int64_t at { 0 };
    std::optional<std::int64_t> revived_ms;
};

struct HpState;

// The deaths seen, oldest first. Part of StorageState, reached only under
// DataStorage's main lock.
struct DeathsState {
    static constexpr std::size_t LIMIT = 2'000;
    std::deque<DeathRecord> ring; // at most LIMIT

    // Appends a death; the oldest goes past LIMIT.
    void add(EntityId entity, std::int64_t at);
    // Marks the newest unrevived death of the entity revived at `at`.
    void revive(EntityId entity, std::int64_t at);
    // Deaths with a death time in [start, end], oldest first.
    std::vector<DeathRecord> in_window(std::int64_t start, std::int64_t end) const;
};

// A plain life value of the entity: a drop from above 0 to 0 is a death, a
// rise from 0 a revive; an entity's first value is neither. Under
// DataStorage's write lock.
void track_death(HpState& hp, DeathsState& deaths, EntityId entity, std::int32_t value, std::int64_t now);

}
