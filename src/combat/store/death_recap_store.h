#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstdint>
#include <deque>

namespace ky::combat {

struct RecapSample {
    std::int64_t at { 0 };
    std::int64_t amount { 0 };
    std::uint32_t skill { 0 };

    bool operator==(RecapSample const&) const = default;
};

// Damage other players dealt to the local player in the last minute, per
// attacker, for the death recaps. A side store of DataStorage, behind its own
// mutex.
class DeathRecapStore {
public:
    static constexpr std::int64_t SAMPLE_KEEP_MS = 60'000;

    void add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill);
    HashMap<EntityId, std::deque<RecapSample>> const& samples() const { return m_samples; }

private:
    HashMap<EntityId, std::deque<RecapSample>> m_samples;
};

}
