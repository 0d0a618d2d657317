#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>

namespace ky::combat {

// The local player's recent hits on others, for kill and assist credits. A
// side store of DataStorage, behind its own mutex.
class KdaTracker {
public:
    static constexpr std::size_t HIT_LIMIT = 512;
    static constexpr std::int64_t HIT_KEEP_MS = 15'000;

    void note_hit(EntityId entity, std::int64_t at);
    HashMap<EntityId, std::int64_t> const& hits() const { return m_hits; }

private:
    HashMap<EntityId, std::int64_t> m_hits;
};

}
