#pragma once

#include "combat/entity_id.h"
#include "combat/store/recording/damage_event.h"

#include <cstdint>

namespace ky::combat {

class StoreCore;

// Recording hits and heals (capture dispatcher's thread).
class RecordingWrite {
public:
    explicit RecordingWrite(StoreCore& core)
        : m_core(core)
    {
    }

    // Applies one decoded hit under the write lock: a summon link by skill band,
    // a dropped tick of a dismissed summon, an NPC's hit on a player, a heal
    // between players, or damage booked per target, attacker and skill. A hit
    // whose parts add up past the i32 range is dropped as a misparse.
    void record_damage(DamageEvent const& event);
    // Books one heal of `amount` (over time or not) at `at`, with its damage
    // numbers; `healed` 0 = none. Nothing for amounts below 1, healers below 1
    // and ids 1 to 99 that no spawn announced.
    void record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at);
    // kind 0 counts a miss, 1 a resist; true when the attacker already had an
    // entry on the target and the event was counted.
    bool record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind);
    // A damage-over-time tick of an NPC skill on the local player: a damage
    // number only, while the numbers are on and the amount is above 1.
    void record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at);

private:
    StoreCore& m_core;
};

}
