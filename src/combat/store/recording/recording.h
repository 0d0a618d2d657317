#pragma once

#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"
#include "combat/store/recording/damage_event.h"

#include <cstdint>

namespace ky::combat {

struct StorageState;

// The side stores the damage path feeds. DataStorage implements it, taking each
// store's own mutex around one call while it holds the main write lock.
class HitSideStores {
public:
    virtual ~HitSideStores() = default;
    // Appends only while the damage numbers are on.
    virtual void push_damage_number(DamageHit const& hit) = 0;
    virtual void add_recap_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill) = 0;
    virtual void note_kda_hit(EntityId entity, std::int64_t at) = 0;
};

// What one hit did to the damage data: nothing the meter caches on, a change
// (a summon link or a received hit), or an applied hit on a target record.
enum class HitEffect {
    Unchanged,
    Changed,
    Applied,
};

// What one decoded hit means for the store: a summon link, a dropped tick, an
// NPC's hit on a player, a heal between players, or damage booked per target,
// attacker and skill. Under DataStorage's write lock.
HitEffect record_hit(StorageState& state, DamageEvent const& event, bool damage_numbers_on, HitSideStores& side);

// Books one heal and its damage numbers. Under DataStorage's write lock; the
// caller has already refused amounts and healers that do not qualify.
void record_heal(StorageState& state, EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time,
    std::int64_t at, bool damage_numbers_on, HitSideStores& side);

// True when an NPC skill's tick from a non-player lands on the local player.
// Under DataStorage's read lock.
bool is_incoming_npc_tick(StorageState const& state, EntityId attacker, EntityId target);

// Skill-code bands of the damage path.
bool is_npc_skill(std::uint32_t skill);
bool is_class_skill(std::uint32_t skill);

}
