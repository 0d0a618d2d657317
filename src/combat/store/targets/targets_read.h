#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"
#include "combat/store/targets/targets.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::combat {

class StoreCore;

// The cache keys of the meter.
struct MeterKeys {
    std::uint64_t generation { 0 };
    std::uint64_t names_generation { 0 };
    std::uint64_t combat_resets { 0 };
    bool party_recent { false };
};

// The damage and heals booked per target, for the meter and the fight details.
// Each takes the lock it needs once, copies a small result and releases it.
// Any thread.
class TargetsRead {
public:
    explicit TargetsRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // Deep copies of the target records; the meter uses target_totals instead.
    HashMap<EntityId, TargetRecord> targets() const;
    std::optional<TargetRecord> target_info(EntityId target) const;
    // As target_info, with every skill's hit-time list left empty.
    std::optional<TargetRecord> target_detail(EntityId target) const;
    // The sums of every target and attacker, without skills.
    TargetTotalsMap target_totals() const;
    // The skill codes each of these attackers used on these targets.
    HashMap<EntityId, HashSet<std::uint32_t>> skill_codes_by_actor(std::vector<EntityId> const& targets, HashSet<EntityId> const& actors) const;
    // Heal records of every healer that is not a plain NPC.
    HashMap<EntityId, HealRecord> heals_view() const;
    // Healer to the sum of its heals in [from, to], skill 1,900,001 excepted, for
    // healers that are not plain NPCs; sums below 1 left out.
    HashMap<EntityId, std::int64_t> heals_in_window(std::int64_t from, std::int64_t to) const;
    // The data generation, the combat reset count and the recent party join.
    MeterKeys meter_keys() const;

private:
    StoreCore const& m_core;
};

}
