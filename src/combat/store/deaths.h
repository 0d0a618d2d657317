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

// The deaths seen, oldest first. Part of StorageState, reached only under
// DataStorage's main lock.
// TODO: filled by the kill and death records once those are decoded.
struct DeathsState {
    static constexpr std::size_t LIMIT = 2'000;
    std::deque<DeathRecord> ring; // at most LIMIT

    // Deaths with a death time in [start, end], oldest first.
    std::vector<DeathRecord> in_window(std::int64_t start, std::int64_t end) const;
};

}
