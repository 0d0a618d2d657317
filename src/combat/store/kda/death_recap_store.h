#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/since_query.h"
#include "combat/store/kda/death_recap.h"
#include "combat/store/profiles/actor_profile.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace ky::combat {

struct RecapSample {
    std::int64_t at { 0 };
    std::int64_t amount { 0 };
    std::uint32_t skill { 0 };

    bool operator==(RecapSample const&) const = default;
};

// Damage other players dealt to the local player in the last minute, per
// attacker, the profiles of the players the spawns described, and the log of
// the local player's death recaps. A side store of DataStorage, behind its own
// mutex; its holder never asks for the store's main lock. The recaps live as
// long as the store.
class DeathRecapStore {
public:
    static constexpr std::int64_t SAMPLE_KEEP_MS = 60'000;
    static constexpr std::size_t RECAP_LIMIT = 20;
    // Profiles kept; the one written longest ago goes first.
    static constexpr std::size_t PROFILE_LIMIT = 4'096;

    void add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill);
    HashMap<EntityId, std::deque<RecapSample>> const& samples() const { return m_samples; }
    // Takes the attacker's samples out; none when it has none.
    std::optional<std::deque<RecapSample>> take_samples(EntityId attacker);
    // Takes every attacker's samples out, leaving none.
    HashMap<EntityId, std::deque<RecapSample>> take_all_samples() { return std::exchange(m_samples, {}); }

    // Whether a recap for this killer was built less than `within` ms before
    // or after `at`; and notes the recap built now.
    bool repeats_last_recap(EntityId killer, std::int64_t at, std::int64_t within) const;
    void set_last_recap(EntityId killer, std::int64_t at) { m_last_recap = std::pair { killer, at }; }

    // Appends a recap to the log; the oldest goes past RECAP_LIMIT.
    void append_recap(DeathRecap recap);
    std::deque<DeathRecap> const& recaps() const { return m_recaps; }
    std::uint64_t recap_seq() const { return m_recap_seq; }
    Since<DeathRecap> recaps_since(std::uint64_t after) const { return entries_since(m_recaps, m_recap_seq, after); }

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
    std::optional<std::pair<EntityId, std::int64_t>> m_last_recap; // (killer, time)
    std::deque<DeathRecap> m_recaps; // oldest first, at most RECAP_LIMIT
    std::uint64_t m_recap_seq { 0 }; // recaps ever appended
};

}
