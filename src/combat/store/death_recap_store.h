#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/actor_profile.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace ky::combat {

struct RecapSample {
    std::int64_t at { 0 };
    std::int64_t amount { 0 };
    std::uint32_t skill { 0 };

    bool operator==(RecapSample const&) const = default;
};

// Damage other players dealt to the local player in the last minute, per
// attacker, and the profiles of the players the spawns described, for the
// death recaps and the kill log. A side store of DataStorage, behind its own
// mutex; its holder never asks for the store's main lock.
class DeathRecapStore {
public:
    static constexpr std::int64_t SAMPLE_KEEP_MS = 60'000;
    // Profiles kept; the one written longest ago goes first.
    static constexpr std::size_t PROFILE_LIMIT = 4'096;

    void add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill);
    HashMap<EntityId, std::deque<RecapSample>> const& samples() const { return m_samples; }

    // Merges the update into the entity's profile (or stores it) and makes it
    // the newest written.
    void merge_actor_info(EntityId entity, ActorProfile const& update);
    std::optional<ActorProfile> profile_of(EntityId entity) const;
    // Entities by the time their profile was last written, oldest first.
    std::deque<EntityId> const& profile_order() const { return m_profile_order; }

private:
    HashMap<EntityId, std::deque<RecapSample>> m_samples;
    HashMap<EntityId, ActorProfile> m_actor_profiles;
    std::deque<EntityId> m_profile_order; // each entity once, at most PROFILE_LIMIT
};

}
